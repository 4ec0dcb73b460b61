#pragma once
// The page's commands for a node on this machine that is not the window's own: one `orvane node run`
// supervises, or another window's agent. The window shows it instead of starting a second one.
#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"
#include "core/process_inspector.h"
#include "core/result.h"

namespace orvane::agent {
class AgentSupervisor;
}

namespace orvane::node {

// `provider_foreign_node` (workers lane) answers {owner, status, pid, startedAt, runtimeState, restarts} of
// that node, or null; `provider_stop_foreign_node` (agent-control lane) asks it to stop without waiting
// and answers what it asked, or null. The agent `supervisor` runs is the window's own and never counted.
// `provider_follow_foreign_log` (main loop) sends the persistent log's last 500 lines and then each new one,
// across rotations, as "foreign-log-event"s {stream, line} until `provider_unfollow_foreign_log` (main
// loop) or the next follow; both answer null. `app` and `supervisor` outlive the rows. Any thread.
std::vector<CommandRow> running_node_command_rows(const AppServices& app, agent::AgentSupervisor& supervisor);

// Any thread (the window's start calls it on the main thread: one small file and the process table). An
// error naming the node and how to stop it while `orvane node run` supervises one: a second agent beside
// it would serve the same account.
Result<void> refuse_start_beside_node_run(const PathService& paths, const ProcessInspector& processes);

}  // namespace orvane::node
