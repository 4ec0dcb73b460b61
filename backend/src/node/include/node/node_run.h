#pragma once
// `orvane node run`: the node's agent supervised in the foreground, started from the stored profile and
// keys after the platform's version check, started again after a crash (RestartBackoff), and stopped with
// the control file's stop request when asked, ended like the window's forced stop when it does not stop
// in time. The agent's lines go to `out`, the run's own messages to `err`; the persistent log, the run
// record and the node's state file (node_run_state.h) are written for other shells and the window.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "node/node_command_line.h"
#include "node/node_run_observer.h"
#include "node/restart_backoff.h"

namespace orvane::agent {
class AgentActivityListener;
}

namespace orvane::node {

class WakeSignal;

// The reason written into the control file when the run is asked to stop.
inline constexpr const char* kServiceStopReason = "service_stop";

// How long the agent has to act on the stop request, as long as a forced stop waits after SIGTERM.
inline constexpr std::chrono::seconds kNodeStopGrace{10};

struct NodeRunSettings {
  RestartRules restarts;
  // How long the agent has to act on the stop request before it is ended like a forced stop.
  std::chrono::milliseconds stop_grace{kNodeStopGrace};
  // The clock the restart rules are measured with.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // Null: nobody watches.
  NodeRunObserver* observer = nullptr;
  // Hear what every agent run does (agent/agent_activity.h).
  std::vector<std::shared_ptr<agent::AgentActivityListener>> activity_listeners;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

class NodeRun {
 public:
  // Any thread; the thread that makes it is the one that runs it. What `environment` refers to outlives the
  // run; the environment itself is copied, so a temporary one will do.
  explicit NodeRun(const NodeEnvironment& environment, NodeRunSettings settings = {});
  ~NodeRun();
  NodeRun(const NodeRun&) = delete;
  NodeRun& operator=(const NodeRun&) = delete;

  // The thread that made the run, once. Supervises the node until it is stopped, given up or refused; answers
  // the exit code: 0 after a stop on request or when the agent ended on its own with code 0.
  int run();

  // Any thread, and signal handlers (it only counts and writes to an eventfd). The first request stops the
  // node through the control file; another one while it stops ends the agent at once, like a forced stop.
  void request_stop();

 private:
  friend class Supervision;

  NodeEnvironment environment_;
  NodeRunSettings settings_;
  // Shared with the event queue's wake, which the supervisor's threads may call after the run.
  std::shared_ptr<const WakeSignal> wake_;
  std::atomic<int> stop_requests_{0};
};

}  // namespace orvane::node
