#pragma once

#include <chrono>
#include <memory>

#include "agent/agent_activity.h"
#include "agent/requests.h"
#include "core/app_services.h"
#include "core/json.h"
#include "core/process_inspector.h"
#include "core/result.h"
#include "core/thread_rule.h"

// The one owner of the supervised agent: what a run is (its process, kernel start time and status), the
// readers of its pipes with the persistent log, the forced stop, and the record of runs that lets a later
// copy find an agent an earlier one left running. It needs no window: the command rows drive it in
// the app and the harness, and a command-line process can drive it the same way.
//
// Everything it tells reaches `app`'s event queue as "provider-process-event"s: the agent's lines, and the
// run's status changes ("started", "runtimeState", "exited"), which leave through one path in the order the
// run's record took them. A run's reader and exit-waiter threads may outlive the supervisor; they keep what
// they use.
namespace orvane::agent {

struct SupervisorState;
class AgentRunRegistry;

// How long the readers may go on delivering a run's lines after its agent was reaped.
inline constexpr std::chrono::milliseconds kReaderGrace{2000};
// How long a forced stop waits after SIGTERM before it sends SIGKILL.
inline constexpr std::chrono::seconds kForceStopGrace{10};

class AgentSupervisor {
 public:
  // `app` and `processes` outlive the supervisor. The thread that makes it is the one that starts and stops
  // runs (the main loop in the app, the input loop in the harness). `reader_grace`: tests shorten it.
  AgentSupervisor(const AppServices& app, const ProcessInspector& processes,
                  std::chrono::milliseconds reader_grace = kReaderGrace);
  ~AgentSupervisor();
  AgentSupervisor(const AgentSupervisor&) = delete;
  AgentSupervisor& operator=(const AgentSupervisor&) = delete;

  // Main thread. Launches the agent in its own process group with the request's arguments, environment and
  // control file, records the run, and emits "started"; the agent's lines and its "exited" follow. Answers
  // the snapshot of the new run. Refused while a run is active, and while an agent an earlier copy left
  // running uses the same control file.
  Result<Json> start(const ProviderStartRequest& request);

  // Main thread. Writes a stop request with the reason into the request's control file and answers the
  // snapshot; the run's end comes through "exited". When no request could be written the status stays as it
  // was.
  Result<Json> stop(const ProviderStopRequest& request);

  // Any thread; it waits, so the app calls it on the agent-control lane. SIGTERM to the agent's process
  // group, SIGKILL after kForceStopGrace: {"pid":N,"killed":bool}, or null when there is no such agent.
  // For this copy's run the end still comes through "exited".
  Result<Json> force_stop(ForceStopTarget target);

  // Any thread. {status, pid, lastExitCode, stopReason[, runtime]}.
  Result<Json> snapshot() const;

  // Any thread. An agent an earlier copy left running: {"pid","controlPath","startedAt"} or null.
  Result<Json> leftover();

  // Any thread. Writes the stop request into the leftover agent's own control file and answers the record
  // it acted on, or null when there is none.
  Result<Json> stop_leftover(const ProviderLeftoverStopRequest& request);

  // Any thread. While the page hides the log, lines wait in a bounded buffer; showing it replays them.
  Result<void> set_log_visible(bool visible);

  // Any thread. Waits at most `limit` for the persistent log's queued lines to reach the disk; false when
  // they did not in time.
  bool flush_log(std::chrono::milliseconds limit);

  // The thread that made the supervisor, before its first start. `listener` hears what every later run
  // does (agent/agent_activity.h), beside the listeners added before it.
  void add_activity_listener(std::shared_ptr<AgentActivityListener> listener);

  // Any thread. What it tells processes apart by, for callers that look at other processes as it does.
  const ProcessInspector& processes() const;

 private:
  const AppServices& app_;
  OwnerThread starting_thread_{"the thread that made the agent supervisor"};
  std::chrono::milliseconds reader_grace_;
  // Shared with the run's threads, which may outlive the supervisor.
  std::shared_ptr<SupervisorState> state_;
  std::shared_ptr<AgentRunRegistry> runs_;
};

}  // namespace orvane::agent
