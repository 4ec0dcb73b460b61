#pragma once
// What the supervised agent does, told as it happens to whoever keeps the node's history or its metrics.
// Listeners are called on the supervisor's own threads, outside every lock, and must return quickly: a
// listener that does real work (a file, a database) hands it to a thread of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::agent {

// A task line of the agent's output: a task was accepted (or a lease's request started), or settled.
enum class TaskChange { kAccepted, kSettled };

// How one run of the agent ended.
struct AgentRunEnded {
  std::optional<int> exit_code;  // none when a signal ended it
  std::optional<int> signal;     // the signal that ended it
  bool crashed = false;          // it ended by a signal or with a non-zero status, unasked to stop
};

class AgentActivityListener {
 public:
  virtual ~AgentActivityListener() = default;
  // The thread that starts runs (the main loop; `orvane node run`'s thread). An agent was started.
  virtual void run_started(std::uint32_t /*pid*/) {}
  // A reader thread. The agent reported its state ("booting" … "stopped"; agent/agent_state_report.h).
  virtual void state_reported(std::string_view /*status*/, bool /*accepting_requests*/) {}
  // A reader thread. A line of the agent's output told of a task.
  virtual void task(TaskChange /*change*/) {}
  // A reader thread. `count` lines were read from the agent (a state report is a line too).
  virtual void lines_read(std::size_t /*count*/) {}
  // A reader thread. `count` live lines were left out of the page's view because they came too fast (the
  // persistent log still has them).
  virtual void lines_skipped(std::size_t /*count*/) {}
  // The run's exit waiter thread. The agent has ended; comes after every other call for its run.
  virtual void run_ended(const AgentRunEnded& /*end*/) {}
};

}  // namespace orvane::agent
