#pragma once
// The node that runs on this machine, as any process sees it: one `orvane node run` supervises ("service"),
// or an agent a window started, found through the agent's run record ("window"). `orvane node status` and
// `stop` ask about it, and so does a window about a node that is not its own.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/process_inspector.h"
#include "core/result.h"
#include "node/node_run_state.h"

namespace orvane::agent {
class AgentSupervisor;
}

namespace orvane::node {

// Whose the running node is.
inline constexpr std::string_view kOwnerService = "service";
inline constexpr std::string_view kOwnerWindow = "window";

// Any thread. {status, pid, startedAt, owner, runtimeState, restarts, supervisorPid}; with no node running
// the status is "stopped" and the owner null. The agent `supervisor` itself runs is not counted.
Result<Json> running_node_status(agent::AgentSupervisor& supervisor, const std::filesystem::path& data_dir,
                                 const ProcessInspector& processes);

// Any thread. SIGTERM to the run: it stops its agent with the stop request and does not start it again.
// False when the run has already ended.
bool ask_node_run_to_stop(const NodeRunState& run, const ProcessInspector& processes);

// Any thread. Asks the running node to stop without waiting for it: a service's through its run, a
// window's agent through its own control file with `reason`. Answers the status it acted on, or null
// when no node runs (the agent `supervisor` runs itself is left alone).
Result<Json> ask_running_node_to_stop(agent::AgentSupervisor& supervisor,
                                      const std::filesystem::path& data_dir,
                                      const ProcessInspector& processes, const std::string& reason);

}  // namespace orvane::node
