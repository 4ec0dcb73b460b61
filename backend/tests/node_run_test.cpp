// `orvane node run`: the restart rule on a clock of the test's own; the supervision in this process with a
// crashing agent and short delays; and the built executable with the simulated agent, no display, a real
// loopback provider API, and `status`, `logs` and `stop` from other processes.
#include "node/node_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/language.h"
#include "core/translation.h"
#include "gateway_test_server.h"
#include "harness_client.h"
#include "host/child_process.h"
#include "metrics_scrape.h"
#include "node/node_keys.h"
#include "node/node_profile_store.h"
#include "node/node_run_state.h"
#include "node/restart_backoff.h"
#include "orvane/build_settings.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using node::RestartBackoff;
using node::RestartRules;
using testing::bin_path;
using testing::loopback_get;
using testing::poll_until;
using testing::read_file;
using testing::sample_value;
using testing::TempDir;
using testing::write_file;

// Drives the backoff on made-up time points, so nothing sleeps. Each loop pass is a start at t and
// a crash one second later; t then moves to the moment the delayed restart would begin. The five
// crashes fall within about 20 s (1+1, 1+2, 1+4, 1+8, 1), well inside the 10-minute window, so the
// delays double from 1 s and the fifth crash gets no delay.
TEST(NodeRestartBackoff, DoublesUpToTheLongestDelayAndGivesUpOnTheFifthCrashWithinTheWindow) {
  RestartRules rules;
  rules.crash_window = 10min;
  RestartBackoff backoff(rules);
  auto t = std::chrono::steady_clock::time_point{} + 1h;
  std::vector<std::chrono::milliseconds> delays;
  for (int crash = 0; crash < 4; ++crash) {
    // The first argument is when this run of the agent started and the second is when it crashed;
    // here the agent was up for one second.
    auto delay = backoff.after_crash(t, t + 1s);
    ASSERT_TRUE(delay) << crash;
    delays.push_back(*delay);
    t += 1s + *delay;
  }
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s}));
  // An empty answer means give up: no further restart is due.
  EXPECT_FALSE(backoff.after_crash(t, t + 1s));

  // Crashes spread wider than the window never give up; the delay stops at 60 s.
  RestartBackoff spread(rules);
  // Each agent now runs 3 minutes, so crashes land at about 3m, 6m, 9m, 12m and 15m, and no five
  // fall within 10 minutes. Three minutes is also under the ten that would reset the delays, so
  // they keep doubling: 1, 2, 4, 8, 16, 32, then 64 s, which the cap turns into 60 s. Twelve
  // crashes pass that point.
  t = std::chrono::steady_clock::time_point{} + 1h;
  std::chrono::milliseconds last{};
  for (int crash = 0; crash < 12; ++crash) {
    auto delay = spread.after_crash(t, t + 3min);
    ASSERT_TRUE(delay) << crash;
    last = *delay;
    t += 3min + *delay;
  }
  EXPECT_EQ(last, 60s);
}

// With the default rules, a run that stays up 10 minutes before crashing resets the delay to the
// first one. The next short run doubles from there again, giving 2 s and not 8 s.
TEST(NodeRestartBackoff, AnAgentUpTenMinutesStartsTheDelaysOver) {
  RestartBackoff backoff;
  auto t = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_EQ(backoff.after_crash(t, t + 1s), 1s);
  EXPECT_EQ(backoff.after_crash(t + 2s, t + 3s), 2s);
  t += 5s;
  // This start is at t+5s, after the 2 s delay that followed the crash at t+3s, and this run of
  // the agent lasts a full ten minutes.
  EXPECT_EQ(backoff.after_crash(t, t + 10min), 1s);
  t += 10min + 1s;
  EXPECT_EQ(backoff.after_crash(t, t + 1s), 2s);
}

// The folders a NodeRun uses. The fixture fills the public `data` and `config` fields before any
// run is built. Executables are looked up in the build's bin folder, and there is no resource or
// development folder.
class NodeRunPaths final : public PathService {
 public:
  fs::path data;
  fs::path config;
  Result<fs::path> app_data_dir() const override { return data; }
  Result<fs::path> app_config_dir() const override { return config; }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  std::optional<fs::path> executable_dir() const override { return fs::path(ORVANE_BIN_DIR); }
  std::optional<fs::path> development_dir() const override { return std::nullopt; }
};

// What the run told its watcher, in order, and the restarts other shells saw at each start.
class RecordingObserver final : public node::NodeRunObserver {
 public:
  // Records the agent's process id. It also reads the run-state file that other shells read, so
  // the restart count is what they would see at that start. If the file cannot be read, no count
  // is added for that start.
  void ready(std::uint32_t pid) override {
    seen.push_back("ready " + std::to_string(pid));
    if (auto state = node::read_node_run_state(data)) restarts_seen.emplace_back(state->restarts);
  }
  void status(std::string_view line) override { seen.push_back("status " + std::string(line)); }
  void stopping() override { seen.emplace_back("stopping"); }
  // The data folder whose run-state file ready() reads; it must be set before the run starts.
  fs::path data;
  std::vector<std::string> seen;
  std::vector<int> restarts_seen;
};

// The supervision in this process, with a profile and key of its own and the agent named by
// ORVANE_DEV_AGENT (a script, or the simulated agent).
class NodeRunInProcess : public ::testing::Test {
 protected:
  // Gives each test a node profile in the config folder, holding a model code and a control file
  // path in the data folder, and a stored key. The delays are shrunk so that crash loops finish in
  // milliseconds. The agent's outputs go to temporary files, which text_of reads back.
  NodeRunInProcess() {
    paths.data = home / "data";
    paths.config = home / "config";
    EXPECT_TRUE(node::write_node_profile(
        paths.config,
        Json{{"modelCode", "qwen3.8:27b"},
             {"supervisorControlPath", (paths.data / "provider-agent-control.json").string()}}));
    EXPECT_TRUE(node::NodeKeys(nullptr, paths.config).save({"qtp-run-test-key", ""}));
    // Doubling from 1 ms under a 4 ms cap gives 1, 2, 4, 4 ms, the delays the crash test looks for
    // in the run's messages.
    settings.restarts.first_delay = 1ms;
    settings.restarts.longest_delay = 4ms;
    settings.out = std::tmpfile();
    settings.err = std::tmpfile();
    settings.observer = &observer;
    observer.data = paths.data;
  }
  // The environment is process-wide, so the agent choice and simulator settings are cleared here.
  // Without this, they would carry over to the next test in this process.
  ~NodeRunInProcess() override {
    std::fclose(settings.out);
    std::fclose(settings.err);
    for (const char* name : {"ORVANE_DEV_AGENT", "KESTRUNE_SIM_FAST", "KESTRUNE_SIM_TASKS"}) ::unsetenv(name);
  }

  // Flushes, then reads the whole file from its start. It can be called more than once on the same
  // file; each call rewinds first.
  static std::string text_of(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
  }

  // The run starts the script as its agent with the agent's arguments, so in the script $1 is the
  // first argument; the crash test's "agent says start" shows it is `start`.
  void use_agent_script(const std::string& body) {
    write_file(home / "agent.sh", "#!/bin/sh\n" + body, true);
    ::setenv("ORVANE_DEV_AGENT", (home / "agent.sh").c_str(), 1);
  }

  // The search resumes one character past each match, so overlapping matches are counted too.
  static std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  // Declaration order matters: `observer` must exist before `settings` points at it, and
  // `processes` must exist before a NodeRun takes it by reference.
  TempDir home;
  NodeRunPaths paths;
  std::unique_ptr<ProcessInspector> processes = platform::create_process_inspector();
  RecordingObserver observer;
  node::NodeRunSettings settings;
};

// The script prints its first argument and exits with 3 every time. The run restarts it four
// times, with the shrunk delays, and gives up on the fifth crash, answering 1.
TEST_F(NodeRunInProcess, ACrashingAgentIsStartedAgainWithGrowingDelaysAndGivenUpOnTheFifthCrash) {
  set_text_language(Language::kEnglish);
  use_agent_script("echo \"agent says $1\"\nexit 3\n");
  node::NodeRun run({paths, *processes, nullptr}, settings);
  EXPECT_EQ(run.run(), 1);
  const std::string err = text_of(settings.err);
  EXPECT_EQ(count_of(err, "the agent crashed with exit code 3"), 5u) << err;
  // The 4 ms cap makes the third and fourth delays both print as 0.004 s. The fourth search
  // therefore starts just past the third match to find the second occurrence.
  const std::size_t first = err.find("starting the agent again in 0.001 s");
  const std::size_t second = err.find("starting the agent again in 0.002 s");
  const std::size_t third = err.find("starting the agent again in 0.004 s");
  const std::size_t fourth = err.find("starting the agent again in 0.004 s", third + 1);
  ASSERT_NE(fourth, std::string::npos) << err;
  EXPECT_TRUE(first < second && second < third) << err;
  EXPECT_NE(err.find("the agent crashed 5 times within 10 minutes; giving up"), std::string::npos) << err;
  EXPECT_EQ(count_of(text_of(settings.out), "agent says start\n"), 5u);
  // Each of the five starts saw the number of restarts before it, 0 through 4, in the shared state
  // file.
  EXPECT_EQ(observer.restarts_seen, (std::vector<int>{0, 1, 2, 3, 4}));
  // The run is over: nothing tells other shells of it any more.
  EXPECT_FALSE(fs::exists(paths.data / node::kNodeRunStateFileName));
  EXPECT_FALSE(fs::exists(paths.data / "provider-agent-run.json"));
}

// An exit code of zero counts as the agent ending on purpose, so the run returns 0 and schedules
// no restart.
TEST_F(NodeRunInProcess, AnAgentThatEndsWithCodeZeroOnItsOwnIsNotStartedAgain) {
  set_text_language(Language::kEnglish);
  use_agent_script("exit 0\n");
  node::NodeRun run({paths, *processes, nullptr}, settings);
  EXPECT_EQ(run.run(), 0);
  const std::string err = text_of(settings.err);
  EXPECT_NE(err.find("the agent ended on its own with code 0; it is not started again"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("starting the agent again"), std::string::npos) << err;
}

// Uses the simulated agent in fast mode with no tasks. run() blocks this thread while a second
// thread asks for the stop.
TEST_F(NodeRunInProcess, AStopRequestStopsTheAgentThroughItsControlFileAndTellsTheObserver) {
  set_text_language(Language::kEnglish);
  ::setenv("ORVANE_DEV_AGENT", ORVANE_SIM_AGENT, 1);
  ::setenv("KESTRUNE_SIM_FAST", "1", 1);
  ::setenv("KESTRUNE_SIM_TASKS", "0", 1);
  node::NodeRun run({paths, *processes, nullptr}, settings);
  // Captures `run` by reference, so it is joined below before `run` goes out of scope. It waits
  // until the state file says ready, or the wait limit passes, and then asks for the stop either
  // way.
  std::thread stopper([&] {
    // Once the agent reports itself ready, as the file other shells read says.
    for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
         std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(10ms)) {
      auto state = node::read_node_run_state(paths.data);
      if (state && state->runtime_state == "ready") break;
    }
    run.request_stop();
  });
  EXPECT_EQ(run.run(), 0);
  stopper.join();
  // The observer must have been told of the start, of the agent's ready status line, and of the
  // stop.
  ASSERT_GE(observer.seen.size(), 3u);
  EXPECT_TRUE(observer.seen.front().starts_with("ready ")) << observer.seen.front();
  EXPECT_NE(std::find(observer.seen.begin(), observer.seen.end(),
                      "status The agent reports ready and accepts requests."),
            observer.seen.end());
  EXPECT_NE(std::find(observer.seen.begin(), observer.seen.end(), "stopping"), observer.seen.end());
  const std::string out = text_of(settings.out);
  // The agent's own output shows that it stopped through its control file with the reason
  // service_stop, and was not killed.
  EXPECT_NE(out.find(R"(agent.stop.completed {"reason":"service_stop"})"), std::string::npos) << out;
  EXPECT_EQ(text_of(settings.err).find("crashed"), std::string::npos);
}

#if ORVANE_HAVE_GTK
// The built `orvane` with no display, a private home, and the simulated agent in fast mode.
class NodeRunCommand : public ::testing::Test {
 protected:
  // Every test starts with a configured node. The provider base URL points at the test server, and
  // the key arrives on standard input, as --api-key-stdin reads it. A non-zero exit fails the test
  // at once.
  NodeRunCommand() {
    EXPECT_EQ(orvane({"node", "configure", "--provider-base-url", server.origin(), "--api-key-stdin"},
                     "qtp-run-test-key\n"),
              0);
  }
  // Kills and reaps a run the test left going. wait_run sets run_pid_ to -1, so a run already
  // reaped is never signalled here.
  ~NodeRunCommand() override {
    if (run_pid_ > 0) {
      ::kill(run_pid_, SIGKILL);
      ::waitpid(run_pid_, nullptr, 0);
    }
  }

  // The child's whole environment; nothing of this process's environment passes on. extra_env
  // comes first, so a test's KESTRUNE_SIM_TASKS=1 stands before the =0 default below. A lookup
  // that takes the first match, as glibc's getenv does, then sees the test's value.
  std::vector<std::string> environment() const {
    std::vector<std::string> entries = extra_env;
    entries.insert(entries.end(), {"PATH=/usr/bin:/bin", "LANG=en_US.UTF-8", "HOME=" + home.path().string(),
                                   "XDG_CONFIG_HOME=" + (home / "config").string(),
                                   "XDG_DATA_HOME=" + (home / "data").string(), testing::simulator_env(),
                                   "KESTRUNE_SIM_FAST=1", "KESTRUNE_SIM_TASKS=0"});
    return entries;
  }

  // Starts `orvane` with these arguments, standard input from `input`, the outputs into files; answers its
  // process id.
  pid_t spawn(const std::vector<std::string>& args, const std::string& name, const std::string& input = "") {
    // Each name has its own .in, .out and .err files; starting again under a name truncates that
    // name's earlier outputs.
    write_file(home / (name + ".in"), input);
    std::vector<std::string> argv_text = {bin_path("orvane")};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = environment();
    std::vector<char*> argv, envp;
    // The char pointers point into argv_text and env_text, which stay alive until posix_spawn has
    // returned.
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input, output and error of the child are opened on the name's files, output files
    // with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, (home / (name + ".in")).c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (home / (name + ".out")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (home / (name + ".err")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp, so argv[0] must be a full path, as bin_path gives. The child
    // gets exactly envp as its environment.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return pid;
  }

  // Answers the exit code of a normal exit, or 128 plus the signal number as shells do; a run
  // ended by SIGKILL (9) gives 137. Answers -1 if the wait fails.
  static int exit_code_of(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs `orvane` to its end; answers its exit code, its outputs in out() and err().
  int orvane(const std::vector<std::string>& args, const std::string& input = "") {
    // Every short command shares the name "command", so out() and err() with no argument read the
    // latest one.
    return exit_code_of(spawn(args, "command", input));
  }
  std::string out(const std::string& name = "command") const { return read_file(home / (name + ".out")); }
  std::string err(const std::string& name = "command") const { return read_file(home / (name + ".err")); }

  // Starts `orvane node run` without waiting; the pid is kept for wait_run and the destructor.
  void start_run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"node", "run"};
    args.insert(args.end(), options.begin(), options.end());
    run_pid_ = spawn(args, "run");
  }
  // Reaps the run, then forgets its pid so that the destructor does not signal a pid the system
  // may reuse.
  int wait_run() {
    const int code = exit_code_of(run_pid_);
    run_pid_ = -1;
    return code;
  }

  // Waits until the run's agent reports itself ready, as the run tells other shells; answers
  // `status --json` from another process then.
  Json status_once_ready() {
    // The run keeps its state under XDG_DATA_HOME and the app identifier, which is the data folder
    // environment() gives.
    const fs::path data = home / "data" / std::string(build_settings::kAppIdentifier);
    for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
         std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(20ms)) {
      auto state = node::read_node_run_state(data);
      if (state && state->runtime_state == "ready") break;
    }
    // Runs even if ready never came within the limit; the caller's checks on the answer then fail.
    orvane({"node", "status", "--json"});
    // The third argument asks for no exception, so output that is not JSON fails the caller's
    // expectations instead of throwing.
    return Json::parse(out(), nullptr, false);
  }

  // The version check answers that no upgrade is required and gives a minimum below any real
  // version, so a run goes on to start its agent.
  void accept_this_version() {
    server.set_routes(
        {{"POST /provider/v1/desktop/version/check",
          {{"status", 200},
           {"body", R"({"data":{"component":"desktop","current_version":"0.6.2",)"
                    R"("minimum_version":"0.1.0","min_provider_version":"",)"
                    R"("upgrade_required":false,"force_upgrade":false,"download_url":""}})"}}}});
  }

  // `home` comes before `server`, which is built with its path, and both exist before the
  // constructor body runs `node configure`.
  TempDir home;
  testing::GatewayTestServer server{home.path()};
  // Set before the processes they are for start.
  std::vector<std::string> extra_env;
  // -1 while no run is pending a wait.
  pid_t run_pid_ = -1;
};

// A service-owned run is seen from separate processes. `status` finds it through the state file,
// `logs` reads the persistent agent log, and `stop` asks the run to stop.
TEST_F(NodeRunCommand, RunsTheNodeThatStatusLogsAndStopSeeFromOtherShells) {
  accept_this_version();
  start_run();
  const Json status = status_once_ready();
  EXPECT_EQ(status["status"], "running") << status;
  EXPECT_EQ(status["owner"], "service");
  EXPECT_EQ(status["restarts"], 0);
  EXPECT_EQ(status["supervisorPid"], run_pid_);
  EXPECT_TRUE(status["pid"].is_number_integer());
  EXPECT_TRUE(status["startedAt"].is_string());
  EXPECT_EQ(orvane({"node", "status"}), 0);
  EXPECT_TRUE(out().starts_with("A node runs (PID " + std::to_string(status["pid"].get<int>()))) << out();
  // The platform was asked about this version before the start.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(Json::parse(server.requests()[0]["body"].get<std::string>()),
            Json({{"desktop_version", std::string(build_settings::kVersion)}}));

  // The persistent log, as `logs` reads it.
  ASSERT_TRUE(testing::wait_file_contains(
      home / "data" / std::string(build_settings::kAppIdentifier) / "logs" / "agent.log",
      "agent.start.ready"));
  EXPECT_EQ(orvane({"node", "logs", "-n", "50"}), 0);
  EXPECT_NE(out().find("agent.start.ready"), std::string::npos) << out();

  // `stop` asks the run, which stops the agent with its stop request and ends without starting it again.
  EXPECT_EQ(orvane({"node", "stop"}), 0) << err();
  // The run ends with 0 after a requested stop.
  EXPECT_EQ(wait_run(), 0) << err("run");
  EXPECT_NE(out("run").find(R"(agent.stop.completed {"reason":"service_stop"})"), std::string::npos)
      << out("run");
  // "again" covers both "starting the agent again" and "asked again", so neither a restart nor a
  // forced end happened.
  EXPECT_EQ(err("run").find("again"), std::string::npos) << err("run");
  // With no node running, `status` exits with 3 and reports stopped.
  EXPECT_EQ(orvane({"node", "status", "--json"}), 3);
  EXPECT_EQ(Json::parse(out())["status"], "stopped");
}

// A datagram socket where a service manager listens for word from the services it started (NOTIFY_SOCKET).
class ServiceManagerSocket {
 public:
  // The address is zeroed first, and at most sun_path's size minus one characters are copied, so
  // the path stays NUL-terminated.
  explicit ServiceManagerSocket(const fs::path& path) : path_(path) {
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  ~ServiceManagerSocket() { ::close(socket_); }
  ServiceManagerSocket(const ServiceManagerSocket&) = delete;
  ServiceManagerSocket& operator=(const ServiceManagerSocket&) = delete;

  // A test puts this entry into extra_env, so the run knows where to send its notifications.
  std::string environment_entry() const { return "NOTIFY_SOCKET=" + path_.string(); }

  // Every message received until one holds `wanted` or the wait limit passes, joined by "|".
  std::string messages_until(const std::string& wanted) {
    // Received text builds up across calls, so a later call's answer also holds earlier messages.
    // Polling waits at most 100 ms at a time, so the limit is checked at least that often.
    for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
         received_.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < limit;) {
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, 100) != 1) continue;
      std::array<char, 4096> buffer{};
      const ssize_t size = ::recv(socket_, buffer.data(), buffer.size(), 0);
      // Each datagram is followed by "|"; one larger than the buffer is cut to 4096 bytes.
      if (size > 0) received_ += std::string(buffer.data(), static_cast<std::size_t>(size)) + "|";
    }
    return received_;
  }

 private:
  fs::path path_;
  int socket_ = -1;
  std::string received_;
};

// SIGTERM from a service manager stops the agent through its stop request. The notification socket
// carries READY and STATUS together in one datagram, and STOPPING afterwards.
TEST_F(NodeRunCommand, SigtermStopsTheAgentAndForceStopEndsIt) {
  accept_this_version();
  // A run that systemd started tells it when the agent is up, what the node does, and that it stops.
  ServiceManagerSocket service_manager(home / "notify");
  extra_env = {service_manager.environment_entry()};
  start_run();
  Json status = status_once_ready();
  ASSERT_EQ(status["owner"], "service") << status;
  const pid_t agent = status["pid"].get<pid_t>();
  const std::string ready = service_manager.messages_until("READY=1");
  EXPECT_NE(ready.find("READY=1\nSTATUS=The agent runs, PID " + std::to_string(agent) + "."),
            std::string::npos)
      << ready;
  ::kill(run_pid_, SIGTERM);
  EXPECT_NE(service_manager.messages_until("STOPPING=1").find("STOPPING=1"), std::string::npos);
  EXPECT_EQ(wait_run(), 0) << err("run");
  // Signal 0 only checks whether the process exists; failure means the agent is gone.
  EXPECT_NE(::kill(agent, 0), 0);
  EXPECT_NE(err("run").find("stopping the node (reason service_stop)"), std::string::npos) << err("run");
  // The run removes its state file when it ends, so other shells no longer see a node.
  EXPECT_FALSE(fs::exists(home / "data" / std::string(build_settings::kAppIdentifier) / "node-run.json"));

  // --force: an agent that takes its time over the stop request is ended at once with signals, and the run
  // does not start it again.
  extra_env = {"KESTRUNE_SIM_STOP_MS=60000"};
  start_run();
  status = status_once_ready();
  ASSERT_EQ(status["owner"], "service") << status;
  EXPECT_EQ(orvane({"node", "stop", "--force"}), 0) << err();
  EXPECT_EQ(wait_run(), 0) << err("run");
  // `stop --force` ends the agent with signals at once, without waiting for the agent's slow stop,
  // and the run logs that it was asked again.
  EXPECT_NE(err("run").find("asked again: ending the agent now"), std::string::npos) << err("run");
  EXPECT_EQ(err("run").find("starting the agent again"), std::string::npos) << err("run");
  EXPECT_EQ(orvane({"node", "status"}), 3);
}

// A version check that requires an upgrade ends the run with 1. The message names the minimum and
// the download link, and no agent starts, so no agent log exists.
TEST_F(NodeRunCommand, AVersionThePlatformNoLongerAcceptsIsNotStarted) {
  server.set_routes({{"POST /provider/v1/desktop/version/check",
                      {{"status", 200},
                       {"body", R"({"data":{"component":"desktop","current_version":"0.6.2",)"
                                R"("minimum_version":"9.0.0","min_provider_version":"",)"
                                R"("upgrade_required":true,"force_upgrade":false,)"
                                R"("download_url":"https://www.example/dl"}})"}}}});
  start_run();
  EXPECT_EQ(wait_run(), 1);
  EXPECT_NE(err("run").find("older than the minimum the platform accepts (9.0.0)"), std::string::npos)
      << err("run");
  EXPECT_NE(err("run").find("https://www.example/dl"), std::string::npos) << err("run");
  EXPECT_FALSE(
      fs::exists(home / "data" / std::string(build_settings::kAppIdentifier) / "logs" / "agent.log"));

  // A platform that cannot be asked is a warning; the node starts.
  server.set_routes({{"POST /provider/v1/desktop/version/check", {{"status", 500}}}});
  start_run();
  const Json status = status_once_ready();
  EXPECT_EQ(status["owner"], "service") << status;
  ::kill(run_pid_, SIGINT);
  EXPECT_EQ(wait_run(), 0);
  EXPECT_NE(err("run").find("warning: could not ask the platform whether this version is accepted"),
            std::string::npos)
      << err("run");
}
// A window's harness starts an agent in the same data folder, and a service run started beside it
// is refused with exit 1. It names the window agent's pid and how to stop it.
TEST_F(NodeRunCommand, RefusesWhileAWindowRunsANode) {
  accept_this_version();
  testing::Harness window(
      {"--data-dir", (home / "data" / std::string(build_settings::kAppIdentifier)).string()},
      {testing::simulator_env()});
  const Json started =
      window.ok("provider_start",
                testing::start_request({"start", "--api-key", "qtp-window", "--model", "qwen3.8:27b"}));
  ASSERT_EQ(started["status"], "running");
  start_run();
  EXPECT_EQ(wait_run(), 1);
  EXPECT_NE(err("run").find("a node already runs (PID " + std::to_string(started["pid"].get<int>()) +
                            "); orvane node stop stops it"),
            std::string::npos)
      << err("run");
  // No version check was sent, so the refusal comes before the run asks the platform.
  EXPECT_TRUE(server.requests().empty());
  // Ends the window's agent and waits for its exit event, so no agent outlives the test.
  window.ok("provider_force_stop", Json{{"target", "current"}});
  ASSERT_GE(window.wait_type("exited"), 0);
}

// A window beside the service's node: it sees that node, does not start a second agent (not even with a
// control file of its own), and its stop goes to the run, which then does not start the agent again.
TEST_F(NodeRunCommand, AWindowSeesTheServicesNodeIsRefusedAStartAndStopsItThroughTheRun) {
  // Starts the service run first, then a window on the same data folder.
  accept_this_version();
  start_run();
  const Json status = status_once_ready();
  ASSERT_EQ(status["owner"], "service") << status;
  testing::Harness window(
      {"--data-dir", (home / "data" / std::string(build_settings::kAppIdentifier)).string()},
      {testing::simulator_env()});
  const Json foreign = window.ok("provider_foreign_node");
  // The window reports the service's node with the same pid and start time that `status --json`
  // gave.
  EXPECT_EQ(foreign, Json({{"status", "running"},
                           {"pid", status["pid"]},
                           {"startedAt", status["startedAt"]},
                           {"owner", "service"},
                           {"runtimeState", "ready"},
                           {"restarts", 0}}));

  // The start uses a control file different from the run's, and it is still refused.
  const std::string refused = window.err(
      "provider_start", testing::start_request({"start", "--api-key", "qtp-window", "--model", "qwen3.8:27b"},
                                               Json::object(), "window-control.json"));
  EXPECT_NE(refused.find("PID " + std::to_string(run_pid_)), std::string::npos) << refused;
  EXPECT_NE(refused.find("orvane node stop"), std::string::npos) << refused;
  EXPECT_NE(refused.find("systemctl --user stop orvane-node"), std::string::npos) << refused;
  // The refused start left the window with no agent of its own.
  EXPECT_EQ(window.ok("provider_process_snapshot")["status"], "idle");

  // The window's stop goes to the service run, which ends with 0 after a normal stop request and
  // starts nothing again.
  EXPECT_EQ(window.ok("provider_stop_foreign_node")["owner"], "service");
  EXPECT_EQ(wait_run(), 0) << err("run");
  EXPECT_NE(out("run").find(R"(agent.stop.completed {"reason":"service_stop"})"), std::string::npos)
      << out("run");
  EXPECT_EQ(err("run").find("again"), std::string::npos) << err("run");
  // Once the run has ended, there is no foreign node to report or stop.
  EXPECT_TRUE(window.ok("provider_foreign_node").is_null());
  EXPECT_TRUE(window.ok("provider_stop_foreign_node").is_null());
}

// Another window's agent is a foreign node, stopped through its own control file; a window's own agent
// never is.
TEST_F(NodeRunCommand, AnotherWindowsAgentIsForeignAndAWindowsOwnIsNot) {
  // Both windows share one data folder. The first window's agent uses a control file in it, and
  // the second window stops that agent through this file.
  const std::vector<std::string> flags = {
      "--data-dir", (home / "data" / std::string(build_settings::kAppIdentifier)).string()};
  const std::string control =
      (home / "data" / std::string(build_settings::kAppIdentifier) / "provider-agent-control.json").string();
  testing::Harness first(flags, {testing::simulator_env()});
  const Json started =
      first.ok("provider_start", testing::start_request({"start", "--api-key", "qtp-window", "--model",
                                                         "qwen3.8:27b", "--supervisor-control-path", control},
                                                        Json::object(), control));
  ASSERT_EQ(started["status"], "running");
  // A window never reports its own agent as foreign, nor stops it as one.
  EXPECT_TRUE(first.ok("provider_foreign_node").is_null());
  EXPECT_TRUE(first.ok("provider_stop_foreign_node").is_null());

  testing::Harness second(flags, {testing::simulator_env()});
  const Json foreign = second.ok("provider_foreign_node");
  EXPECT_EQ(foreign["owner"], "window") << foreign;
  EXPECT_EQ(foreign["status"], "running");
  EXPECT_EQ(foreign["pid"], started["pid"]);
  // A window-owned node has no runtime state to report, unlike a service run.
  EXPECT_TRUE(foreign["runtimeState"].is_null());
  EXPECT_EQ(second.ok("provider_stop_foreign_node")["pid"], started["pid"]);
  const int exited = first.wait_type("exited");
  ASSERT_GE(exited, 0);
  // The stop through the control file let the agent end with code 0; it was not killed.
  EXPECT_EQ(first.events()[static_cast<std::size_t>(exited)]["exitCode"], 0);
  EXPECT_TRUE(second.ok("provider_foreign_node").is_null());
}

// ---- the metrics endpoint of `orvane node run` ----

// A program the test command installs; empty when this machine lacks it (a development setup).
std::string installed_program(const std::string& name) {
  // Answers the first executable of that name in these folders, in this order.
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const fs::path path = fs::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return {};
}

// A loopback port nobody listens on at this moment.
int free_loopback_port() {
  // Binding to port 0 lets the kernel choose a free port; it is read back and the socket closed,
  // so the port is free at that moment but not held.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The port in the run's "serving metrics at http://127.0.0.1:PORT/metrics", once it has said it.
int served_port(const std::function<std::string()>& run_err) {
  // Polls the run's standard error until it names the metrics URL. stoi stops at the "/" after the
  // port, so "…:41234/metrics" gives 41234. Answers -1 if the line never appears.
  const std::string said = "serving metrics at http://127.0.0.1:";
  const auto text = poll_until([&] { return std::optional<std::string>(run_err()); },
                               [&](const std::string& err) { return err.find(said) != std::string::npos; });
  const std::size_t at = text ? text->find(said) : std::string::npos;
  return at == std::string::npos ? -1 : std::stoi(text->substr(at + said.size()));
}

// Needs both Prometheus tools installed and skips otherwise. The run serves metrics on a
// kernel-chosen loopback port, and the test checks the families, their types and sample values.
// Prometheus's own format check and a real scrape then confirm the exposition.
TEST_F(NodeRunCommand, ServesItsFiguresToPrometheusWithConventionalNamesAndUnits) {
  const std::string promtool = installed_program("promtool");
  const std::string prometheus = installed_program("prometheus");
  if (promtool.empty() || prometheus.empty())
    GTEST_SKIP() << "promtool and prometheus are not installed (scripts/install-deps.sh installs them)";
  accept_this_version();
  // A node with tasks on a machine with one NVIDIA GPU (the tests' stand-in for its library), which
  // reports no GTT.
  TempDir no_sysfs;
  // These come before the defaults in environment(), so tasks are enabled. The GPU library is set
  // to the one the build names, with one GPU, and an empty folder serves as the sysfs root.
  extra_env = {"KESTRUNE_SIM_TASKS=1", "ORVANE_NVML_LIBRARY=" ORVANE_NVML_STUB, "ORVANE_NVML_STUB_GPUS=1",
               "ORVANE_SYSFS_ROOT=" + no_sysfs.path().string()};
  // Port 0 lets the kernel pick the port, and the run prints the one it got.
  start_run({"--metrics-address", "127.0.0.1:0"});
  const int port = served_port([&] { return err("run"); });
  ASSERT_GT(port, 0) << err("run");

  const auto exposition =
      poll_until([&] { return loopback_get(port, "/metrics"); },
                 [](const std::string& text) {
                   // A missing sample counts as 0, so the wait goes on until at least one task has
                   // settled and a GPU series appears.
                   return sample_value(text, "orvane_tasks_settled_total").value_or(0) >= 1 &&
                          text.find("orvane_gpu_vram_used_bytes{") != std::string::npos;
                 });
  ASSERT_TRUE(exposition) << err("run");

  // Every family with its type, and the samples the node's run and its GPU give.
  const std::pair<const char*, const char*> families[] = {
      {"orvane_node_up", "gauge"},
      {"orvane_node_state", "gauge"},
      {"orvane_agent_restarts_total", "counter"},
      {"orvane_agent_crashes_total", "counter"},
      {"orvane_tasks_accepted_total", "counter"},
      {"orvane_tasks_settled_total", "counter"},
      {"orvane_log_lines_total", "counter"},
      {"orvane_log_lines_skipped_total", "counter"},
      {"orvane_gpu_vram_used_bytes", "gauge"},
      {"orvane_gpu_vram_total_bytes", "gauge"},
      {"orvane_gpu_utilization_ratio", "gauge"},
      {"orvane_gpu_temperature_celsius", "gauge"},
      {"orvane_gpu_power_watts", "gauge"},
  };
  // Each family must have a TYPE line with its exact name and type, followed by a newline.
  for (const auto& [name, type] : families)
    EXPECT_NE(exposition->find("# TYPE " + std::string(name) + " " + type + "\n"), std::string::npos) << name;
  EXPECT_EQ(sample_value(*exposition, "orvane_node_up"), 1.0);
  EXPECT_EQ(sample_value(*exposition, R"(orvane_node_state{state="ready"})"), 1.0);
  EXPECT_EQ(sample_value(*exposition, R"(orvane_node_state{state="booting"})"), 0.0);
  EXPECT_EQ(sample_value(*exposition, "orvane_agent_restarts_total"), 0.0);
  EXPECT_EQ(sample_value(*exposition, "orvane_agent_crashes_total"), 0.0);
  // No more tasks can have settled than were accepted.
  EXPECT_GE(sample_value(*exposition, "orvane_tasks_accepted_total").value_or(0),
            sample_value(*exposition, "orvane_tasks_settled_total").value_or(1));
  EXPECT_GT(sample_value(*exposition, "orvane_log_lines_total").value_or(0), 4.0);
  EXPECT_EQ(sample_value(*exposition, "orvane_log_lines_skipped_total"), 0.0);
  const std::string gpu = R"({gpu="0",name="Stub GPU 0",vendor="nvidia"})";
  EXPECT_EQ(sample_value(*exposition, "orvane_gpu_vram_used_bytes" + gpu), 1073741824.0) << *exposition;
  EXPECT_EQ(sample_value(*exposition, "orvane_gpu_vram_total_bytes" + gpu), 25769803776.0);
  EXPECT_EQ(sample_value(*exposition, "orvane_gpu_utilization_ratio" + gpu), 0.3);
  EXPECT_EQ(sample_value(*exposition, "orvane_gpu_temperature_celsius" + gpu), 60.0);
  EXPECT_EQ(sample_value(*exposition, "orvane_gpu_power_watts" + gpu), 200.5);
  // What the card does not report has no series, and a family without any is left out.
  EXPECT_EQ(exposition->find("orvane_gpu_gtt_"), std::string::npos) << *exposition;

  // Prometheus's own check of the format.
  write_file(home / "exposition.txt", *exposition);
  host::ChildSpec check;
  check.program = "/bin/sh";
  // `sh -c` gets promtool as $0 and the file as $1, so neither path is put into the script text;
  // promtool reads the exposition on standard input.
  check.args = {"-c", "exec \"$0\" check metrics < \"$1\"", promtool, (home / "exposition.txt").string()};
  check.out = host::ChildStream::kPipe;
  check.err = host::ChildStream::kPipe;
  auto checked = host::run_and_capture(check);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->exit_code, 0) << checked->out.text << checked->err.text;

  // A real Prometheus server scrapes the node every second; its query API gives the settled tasks back.
  const int prometheus_port = free_loopback_port();
  write_file(home / "prometheus.yml",
             "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: orvane\n"
             "    static_configs:\n      - targets: ['127.0.0.1:" +
                 std::to_string(port) + "']\n");
  host::ChildSpec server_spec;
  server_spec.program = prometheus;
  server_spec.args = {"--config.file=" + (home / "prometheus.yml").string(),
                      "--storage.tsdb.path=" + (home / "tsdb").string(),
                      "--web.listen-address=127.0.0.1:" + std::to_string(prometheus_port),
                      "--log.level=warn"};
  server_spec.out = host::ChildStream::kNull;
  server_spec.err = host::ChildStream::kNull;
  // The server gets a process group of its own, and its outputs are discarded.
  server_spec.own_process_group = true;
  auto server_process = host::spawn_child(server_spec);
  ASSERT_TRUE(server_process) << server_process.error();
  const auto answer = poll_until(
      [&] { return loopback_get(prometheus_port, "/api/v1/query?query=orvane_tasks_settled_total"); },
      [](const std::string& body) {
        const Json reply = Json::parse(body, nullptr, false);
        return reply.is_object() && !reply["data"]["result"].empty();
      });
  ::kill(server_process->pid, SIGTERM);
  (void)host::wait_child(server_process->pid);
  ASSERT_TRUE(answer) << "Prometheus did not answer on port " << prometheus_port;
  const Json reply = Json::parse(*answer);
  ASSERT_EQ(reply["status"], "success") << reply;
  ASSERT_EQ(reply["data"]["result"].size(), 1u) << reply;
  const Json& series = reply["data"]["result"][0];
  EXPECT_EQ(series["metric"]["job"], "orvane");
  // Prometheus labels the series with the scraped target, so the instance is the node's metrics
  // address.
  EXPECT_EQ(series["metric"]["instance"], "127.0.0.1:" + std::to_string(port));
  // The query API gives each instant value as a pair of timestamp and value text, so the value is
  // the second element, parsed from its string.
  EXPECT_GE(std::stod(series["value"][1].get<std::string>()), 1.0) << reply;

  ::kill(run_pid_, SIGTERM);
  EXPECT_EQ(wait_run(), 0) << err("run");
}

// A malformed address is a usage error with exit code 2, and a port in use is a run error with
// exit code 1. Both come before any agent starts, and the messages follow the locale.
TEST_F(NodeRunCommand, AMetricsAddressThatCannotBeServedIsAClearErrorInBothLanguages) {
  // Not an address: a usage error, before anything runs.
  EXPECT_EQ(orvane({"node", "run", "--metrics-address", "localhost:9464"}), 2);
  EXPECT_NE(err().find("orvane node run: \"localhost:9464\" is not an address to listen on: write an IPv4 "
                       "address, a colon and a port, such as 127.0.0.1:9464"),
            std::string::npos)
      << err();
  // The option also takes its value after "="; 65536 is past the largest port, 65535.
  EXPECT_EQ(orvane({"node", "run", "--metrics-address=127.0.0.1:65536"}), 2);
  EXPECT_NE(err().find("\"127.0.0.1:65536\" is not an address to listen on"), std::string::npos) << err();
  EXPECT_EQ(orvane({"node", "run", "--metrics-address"}), 2);
  EXPECT_NE(err().find("missing value for --metrics-address"), std::string::npos) << err();

  // A port another program listens on: the run ends before it starts any agent.
  const int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(busy, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string taken = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  EXPECT_EQ(orvane({"node", "run", "--metrics-address", taken}), 1);
  EXPECT_NE(err().find("orvane node run: could not serve metrics on " + taken +
                       ": the port is in use by another program"),
            std::string::npos)
      << err();
  EXPECT_FALSE(
      fs::exists(home / "data" / std::string(build_settings::kAppIdentifier) / "logs" / "agent.log"));

  // The same in Chinese.
  extra_env = {"LANGUAGE=zh_CN", "LC_ALL=zh_CN.UTF-8"};
  EXPECT_EQ(orvane({"node", "run", "--metrics-address", taken}), 1);
  EXPECT_NE(err().find("无法在 " + taken + " 上提供指标：该端口已被其他程序占用"), std::string::npos)
      << err();
  // An IPv6 address is also refused, here with the Chinese message.
  EXPECT_EQ(orvane({"node", "run", "--metrics-address", "::1:9464"}), 2);
  EXPECT_NE(err().find("“::1:9464”不是可监听的地址"), std::string::npos) << err();
  ::close(busy);
}
#endif

}  // namespace
}  // namespace orvane
