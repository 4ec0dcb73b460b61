// Flood: the simulated agent writes 1,000,000 lines of 100 bytes. Measured through the real provider_start
// (reader thread, cleaning, event queue) with a counting consumer, and beside it the same bytes read by
// `cat` from a pipe. Wall time from spawn to the end of the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_supervisor.h"
#include "core/app_services.h"
#include "core/event_queue.h"
#include "platform/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr long kLines = 1000000;
constexpr long kLineBytes = 100;

class BenchPaths final : public PathService {
 public:
  fs::path data = fs::temp_directory_path() / "orvane-flood-bench";
  Result<fs::path> app_data_dir() const override { return data; }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  std::optional<fs::path> executable_dir() const override { return fs::path(ORVANE_BIN_DIR); }
  std::optional<fs::path> development_dir() const override { return std::nullopt; }
};

void BM_FloodThroughProviderStart(benchmark::State& state) {
  BenchPaths paths;
  // The whole path at full speed: the backlog limits are raised so that this consumer, whose sleeps make it
  // fall behind on a loaded machine, measures throughput rather than shedding.
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  EventQueue events(EventBacklogLimits{kUnbounded, kUnbounded, kUnbounded, kUnbounded});
  std::atomic<std::uint64_t> wakes{0};
  events.set_wake([&] {
    wakes.fetch_add(1);
    wakes.notify_one();
  });
  AppServices app(paths, events);
  auto inspector = platform::create_process_inspector();
  agent::AgentSupervisor supervisor(app, *inspector);
  // The simulated agent, named as development runs do.
  ::setenv("ORVANE_DEV_AGENT", ORVANE_SIM_AGENT, 1);
  long logs = 0;
  long skipped = 0;
  for (auto _ : state) {
    logs = 0;
    skipped = 0;
    bool exited = false;
    auto begin = std::chrono::steady_clock::now();
    agent::ProviderStartRequest request;
    request.args = {"start"};
    request.env = {{"KESTRUNE_SIM_FLOOD_LINES", std::to_string(kLines)},
                   {"KESTRUNE_SIM_FLOOD_BYTES", std::to_string(kLineBytes)}};
    request.control_path = "provider-agent-control.json";
    auto started = supervisor.start(request);
    if (!started) throw std::runtime_error(started.error());
    // The counting consumer works like the window shell: a wake schedules one flush a moment later,
    // which drains in batches of 1024.
    while (!exited) {
      auto seen = wakes.load();
      bool more = events.drain(1024, [&](AppEvent& event) {
        if (event.payload.compare(0, 13, R"({"type":"log")") == 0) {
          // Lines the consumer fell too far behind for arrive as one notice with their number.
          constexpr std::string_view kSystem = R"(,"stream":"system")";
          if (event.payload.compare(13, kSystem.size(), kSystem) == 0) {
            const std::size_t digits = event.payload.find_first_of("0123456789");
            skipped += std::stol(std::string(event.payload.substr(digits)));
          } else {
            ++logs;
          }
        } else if (event.payload.compare(0, 16, R"({"type":"exited")") == 0) {
          exited = true;
        }
      });
      if (!more && !exited) {
        wakes.wait(seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  if (logs + skipped != kLines) state.SkipWithError("lost lines");
  state.counters["skipped"] = static_cast<double>(skipped);
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FloodIntoCat(benchmark::State& state) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("KESTRUNE_SIM_FLOOD_LINES=" + std::to_string(kLines));
  env_text.push_back("KESTRUNE_SIM_FLOOD_BYTES=" + std::to_string(kLineBytes));
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sim = ORVANE_SIM_AGENT;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t writer, reader;
    posix_spawn_file_actions_init(&writer);
    posix_spawn_file_actions_adddup2(&writer, fds[1], 1);
    posix_spawn_file_actions_init(&reader);
    posix_spawn_file_actions_adddup2(&reader, fds[0], 0);
    posix_spawn_file_actions_addopen(&reader, 1, "/dev/null", O_WRONLY, 0);
    pid_t sim_pid, cat_pid;
    char* sim_argv[] = {sim.data(), const_cast<char*>("start"), nullptr};
    char* cat_argv[] = {const_cast<char*>("cat"), nullptr};
    posix_spawn(&sim_pid, sim_argv[0], &writer, nullptr, sim_argv, envp.data());
    posix_spawnp(&cat_pid, "cat", &reader, nullptr, cat_argv, environ);
    ::close(fds[0]);
    ::close(fds[1]);
    int status;
    ::waitpid(sim_pid, &status, 0);
    ::waitpid(cat_pid, &status, 0);
    posix_spawn_file_actions_destroy(&writer);
    posix_spawn_file_actions_destroy(&reader);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FloodThroughProviderStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FloodIntoCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
