#include "node/stop_command.h"

#include <chrono>
#include <thread>

#include "agent/agent_supervisor.h"
#include "console_output.h"
#include "core/event_queue.h"
#include "core/translation.h"

namespace orvane::node {
namespace {

// How long `stop` waits for the agent to act on the stop request before it says so.
constexpr std::chrono::seconds kStopWait{30};

int stop_failure(const std::string& text) {
  write_text(stderr, "orvane node stop: " + text + "\n");
  return kExitFailure;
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
