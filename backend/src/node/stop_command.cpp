#include "node/stop_command.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "agent/agent_supervisor.h"
#include "console_output.h"
#include "core/event_queue.h"
#include "core/translation.h"
#include "node/node_run_state.h"
#include "node/running_node.h"

namespace orvane::node {
namespace {

using namespace std::chrono_literals;

// How long `stop` waits for the agent to act on the stop request before it says so.
constexpr std::chrono::seconds kStopWait{30};
// How long it waits for `orvane node run` to end: the run itself ends the agent like a forced stop when
// the stop request has not worked within 10 s, and that takes at most 10 s more.
constexpr std::chrono::seconds kServiceStopWait{60};
constexpr auto kPollInterval = 50ms;

int stop_failure(const std::string& text) {
  write_text(stderr, "orvane node stop: " + text + "\n");
  return kExitFailure;
}

// Waits until `done` says so, at most `limit`.
template <class Done>
bool wait_until(std::chrono::steady_clock::duration limit, Done done) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit;;
       std::this_thread::sleep_for(kPollInterval)) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// A node `orvane node run` supervises: the run stops it as on SIGTERM, with the agent's stop request, and
// does not start it again. With `force`, a second SIGTERM once the run is stopping has it end the agent at
// once like a forced stop.
int stop_service(const std::filesystem::path& data_dir, const NodeRunState& service, bool force,
                 const ProcessInspector& processes) {
  const auto pid = static_cast<pid_t>(service.supervisor_pid);
  auto alive = [&] { return node_run_alive(service, processes); };
  if (!ask_node_run_to_stop(service, processes)) return kExitSuccess;
  if (force) {
    const bool stopping = wait_until(kStopWait, [&] {
      auto now = read_node_run_state(data_dir);
      return !alive() || !now || now->status == kRunStopping;
    });
    if (stopping && alive()) ::kill(pid, SIGTERM);
  }
  if (wait_until(kServiceStopWait, [&] { return !alive(); })) return kExitSuccess;
  return stop_failure(
      fill(tr("orvane node run (PID %s) did not end in time"), {std::to_string(service.supervisor_pid)}));
}

}  // namespace

int run_stop_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  bool force = false;
  for (const std::string& arg : args) {
    if (arg == "--force") {
      force = true;
    } else {
      write_text(stderr, "orvane node stop: " + fill(tr("unknown option %s"), {arg}) + "\n\n" + node_usage());
      return kExitUsage;
    }
  }
  auto data_dir = environment.paths.app_data_dir();
  if (!data_dir) return stop_failure(data_dir.error());
  if (auto service = read_node_run_state(*data_dir);
      service && node_run_alive(*service, environment.processes))
    return stop_service(*data_dir, *service, force, environment.processes);

  EventQueue events;
  const AppServices app(environment.paths, events);
  agent::AgentSupervisor supervisor(app, environment.processes);
  if (force) {
    // SIGTERM to the agent's process group, SIGKILL after 10 s; it returns once the agent is gone.
    auto ended = supervisor.force_stop(agent::ForceStopTarget::kLeftover);
    if (!ended) return stop_failure(ended.error());
    if (ended->is_null()) return stop_failure(tr("no node runs"));
    return kExitSuccess;
  }
  auto asked = supervisor.stop_leftover({kCommandLineStopReason});
  if (!asked) return stop_failure(asked.error());
  if (asked->is_null()) return stop_failure(tr("no node runs"));
  const auto limit = std::chrono::steady_clock::now() + kStopWait;
  while (std::chrono::steady_clock::now() < limit) {
    auto still = supervisor.leftover();
    if (!still) return stop_failure(still.error());
    if (still->is_null()) return kExitSuccess;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return stop_failure(tr("the node did not stop in time; orvane node stop --force ends it"));
}

}  // namespace orvane::node
