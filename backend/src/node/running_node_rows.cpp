#include "node/running_node_rows.h"

#include <memory>
#include <string>

#include "agent/agent_supervisor.h"
#include "core/translation.h"
#include "foreign_log_events.h"
#include "node/log_follower.h"
#include "node/node_run_state.h"
#include "node/running_node.h"

namespace orvane::node {
namespace {

// The reason a window's agent finds in its control file when this window stops it.
constexpr const char* kWindowStopReason = "gui_stop";

// As many lines as the page's log view keeps: what a window shows of the log when it begins to follow.
constexpr std::size_t kFirstFollowedLines = 500;

// The window's one follow of a node's log; its rows run on the main loop, so it needs no lock.
struct ForeignLogFollow {
  std::unique_ptr<LogFollower> follower;
};

// The status record without what only the command line shows.
Json foreign_node_json(Json status) {
  if (!status.is_object() || status["owner"].is_null()) return nullptr;
  status.erase("supervisorPid");
  return status;
}

}  // namespace

std::vector<CommandRow> running_node_command_rows(const AppServices& app,
                                                  agent::AgentSupervisor& supervisor) {
  const PathService* paths = &app.paths();
  agent::AgentSupervisor* own = &supervisor;
  const AppServices* services = &app;
  auto follow = std::make_shared<ForeignLogFollow>();
  return {
      command_row("provider_foreign_node", kWorkerLane,
                  [paths, own](Answer& answer) {
                    auto data_dir = paths->app_data_dir();
                    if (!data_dir) return answer.reject(data_dir.error());
                    auto status = running_node_status(*own, *data_dir, own->processes());
                    if (!status) return answer.reject(status.error());
                    answer.resolve(foreign_node_json(std::move(*status)));
                  }),
      command_row("provider_stop_foreign_node", kAgentControlLane,
                  [paths, own](Answer& answer) {
                    auto data_dir = paths->app_data_dir();
                    if (!data_dir) return answer.reject(data_dir.error());
                    auto asked =
                        ask_running_node_to_stop(*own, *data_dir, own->processes(), kWindowStopReason);
                    if (!asked) return answer.reject(asked.error());
                    answer.resolve(foreign_node_json(std::move(*asked)));
                  }),
      command_row("provider_follow_foreign_log", kMainLoop,
                  [paths, services, follow](Answer& answer) {
                    auto data_dir = paths->app_data_dir();
                    if (!data_dir) return answer.reject(data_dir.error());
                    // A follow already running ends first, so the page gets one log's lines at a time.
                    follow->follower.reset();
                    auto delivery = std::make_shared<ForeignLogDelivery>(*services);
                    follow->follower = std::make_unique<LogFollower>(
                        *data_dir, kFirstFollowedLines,
                        [delivery](const std::vector<std::string>& lines) { delivery->deliver(lines); });
                    answer.resolve(nullptr);
                  }),
      command_row("provider_unfollow_foreign_log", kMainLoop,
                  [follow](Answer& answer) {
                    follow->follower.reset();
                    answer.resolve(nullptr);
                  }),
  };
}

Result<void> refuse_start_beside_node_run(const PathService& paths, const ProcessInspector& processes) {
  auto data_dir = paths.app_data_dir();
  if (!data_dir) return {};
  auto run = read_node_run_state(*data_dir);
  if (!run || !node_run_alive(*run, processes)) return {};
  return make_error(
      fill(tr("The background service (orvane node run, PID %s) already runs a node on this computer; "
              "stop it first with orvane node stop or systemctl --user stop orvane-node."),
           {std::to_string(run->supervisor_pid)}));
}

}  // namespace orvane::node
