#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_log.h"
#include "agent/agent_state_report.h"
#include "agent/run_end.h"
#include "core/guarded.h"
#include "host/child_process.h"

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

// Log delivery: live while the page shows the log, held back (bounded) while it does not.
struct ProviderLogEventState {
  static constexpr std::size_t kCapacity = 500;
  std::deque<ProviderBufferedLog> buffer;
  std::uint64_t omitted = 0;
  bool visible = true;
};

// The process-wide supervisor state. Each record has its own lock; no code holds both at once. The records
// are shared so that a run's reader and waiter threads can outlive the command that started them. The
// persistent agent log is shared the same way; it writes on a thread of its own.
struct ProviderProcessState {
  std::shared_ptr<Guarded<ProviderProcessRuntime>> runtime =
      std::make_shared<Guarded<ProviderProcessRuntime>>();
  std::shared_ptr<Guarded<ProviderLogEventState>> log_events =
      std::make_shared<Guarded<ProviderLogEventState>>();
  std::shared_ptr<AgentLog> agent_log = std::make_shared<AgentLog>();
  // How long a run's readers go on after its agent was reaped (tests shorten it).
  std::chrono::milliseconds reader_grace = kReaderGrace;
  // The bounds of a one-shot run (tests shorten them).
  host::CaptureLimits one_shot_limits{};
};

}  // namespace orvane::agent
