#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity_listeners.h"
#include "agent_log.h"
#include "agent_state_report.h"
#include "core/guarded.h"

namespace orvane::agent {

// The supervised agent's record. An empty status is reported as "idle".
struct ProviderProcessRuntime {
  std::string status;
  std::optional<std::uint32_t> pid;
  std::optional<std::int32_t> last_exit_code;
  std::optional<ProviderRuntimeSnapshot> runtime;
  // The kernel's start time of the agent, when it could be read right after the spawn: signals go only to
  // the process that has it.
  std::optional<std::uint64_t> start_time;
  // The exit waiter has found the agent ended and is about to reap it: from then on its id (and its process
  // group's) may be given to another process, so nothing signals it any more.
  bool agent_ended = false;
};

struct ProviderBufferedLog {
  std::string stream;
  std::string line;
};

// Log delivery: live while the page shows the log and keeps up; held back while it is hidden or behind, the
// newest `kCapacity` lines kept and the older ones counted.
struct ProviderLogEventState {
  static constexpr std::size_t kCapacity = 500;
  std::deque<ProviderBufferedLog> buffer;
  std::uint64_t omitted = 0;
  bool visible = true;
  // Lines came faster than the page took them: they are held until it has caught up.
  bool behind = false;
};

// What the supervisor shares with a run's reader and waiter threads, which may outlive it. Each record has
// its own lock; no code holds both at once. The persistent agent log writes on a thread of its own.
struct SupervisorState {
  std::shared_ptr<Guarded<ProviderProcessRuntime>> runtime =
      std::make_shared<Guarded<ProviderProcessRuntime>>();
  std::shared_ptr<Guarded<ProviderLogEventState>> log_events =
      std::make_shared<Guarded<ProviderLogEventState>>();
  std::shared_ptr<AgentLog> agent_log = std::make_shared<AgentLog>();
  // Set before the first run and never changed while one goes on: a run's threads share the list.
  std::shared_ptr<const AgentActivityListeners> activity = std::make_shared<const AgentActivityListeners>();
};

}  // namespace orvane::agent
