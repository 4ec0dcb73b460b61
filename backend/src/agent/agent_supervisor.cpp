// The supervisor itself: what it holds, its snapshot and the log's visibility. The run's start and stop are
// in supervised_run.cpp, the forced stop in force_stop.cpp, leftover agents in leftover_agent.cpp.
#include "agent/agent_supervisor.h"

#include <memory>
#include <utility>
#include <vector>

#include "log_events.h"
#include "run_record.h"
#include "snapshot_answer.h"
#include "supervisor_state.h"

namespace orvane::agent {

AgentSupervisor::AgentSupervisor(const AppServices& app, const ProcessInspector& processes,
                                 std::chrono::milliseconds reader_grace)
    : app_(app),
      reader_grace_(reader_grace),
      state_(std::make_shared<SupervisorState>()),
      runs_(std::make_shared<AgentRunRegistry>(processes)) {}

AgentSupervisor::~AgentSupervisor() = default;

Result<Json> AgentSupervisor::snapshot() const {
  ProviderProcessRuntime copy;
  {
    auto runtime = state_->runtime->lock();
    if (!runtime) return make_error(runtime.error());
    copy = **runtime;
  }
  return process_snapshot_json(copy);
}

Result<void> AgentSupervisor::set_log_visible(bool visible) {
  return set_log_stream_visible(app_, *state_->log_events, visible);
}

void AgentSupervisor::add_activity_listener(std::shared_ptr<AgentActivityListener> listener) {
  starting_thread_.check("AgentSupervisor::add_activity_listener");
  auto listeners = std::make_shared<AgentActivityListeners>(*state_->activity);
  listeners->push_back(std::move(listener));
  state_->activity = std::move(listeners);
}

bool AgentSupervisor::flush_log(std::chrono::milliseconds limit) { return state_->agent_log->flush(limit); }

const ProcessInspector& AgentSupervisor::processes() const { return runs_->processes(); }

}  // namespace orvane::agent
