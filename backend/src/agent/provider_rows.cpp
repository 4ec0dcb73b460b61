/*
 * Builds the tables that map each command name the page sends to the code answering it, the thread
 * or lane it runs on and how its one argument is decoded. Each row's lambda captures pointers into
 * the context or copies of its values, so the objects the context refers to must outlive the rows.
 * The setup table offers only the suggested node name and default paths; the full table adds the
 * agent's runs, stops, log visibility, log folder and leftover-agent handling, each handed to the
 * supervisor or a free function whose result settles the answer.
 */
#include "agent/provider_rows.h"

#include "agent/node_name.h"
#include "agent/requests.h"
#include "core/decode.h"
#include "crash_notice.h"
#include "download_page.h"
#include "launch.h"
#include "log_folder.h"
#include "one_shot_run.h"

namespace orvane::agent {

// Rows that need no supervisor.
std::vector<CommandRow> provider_setup_rows(const ProviderCommandContext& context) {
  // Only the address is kept, so the lambda stays small and every call sees the same services.
  const AppServices* app = &context.app;
  return {
      command_row("provider_default_node_name", kMainLoop,
                  [](Answer& answer) { answer.resolve(provider_default_node_name()); }),
      command_row("provider_default_paths", kMainLoop,
                  [app](Answer& answer) { answer.settle(provider_default_paths(*app)); }),
  };
}

std::vector<CommandRow> provider_command_rows(const ProviderCommandContext& context) {
  const AppServices* app = &context.app;
  AgentSupervisor* supervisor = &context.supervisor;
  const UrlOpener* opener = &context.opener;
  // Copied by value: the row keeps its own limits and start check even if the context changes
  // later.
  const host::CaptureLimits one_shot_limits = context.one_shot_limits;
  const std::function<Result<void>()> check_start = context.check_start;
  // Every row names an argument with RequiredArgument, except the snapshot, log folder, leftover
  // and setup rows, which take none.
  return {
      command_row("open_external_url", kMainLoop, RequiredArgument<std::string>{"url", decode::as_string},
                  [opener](const std::string& url, Answer& answer) {
                    answer.settle(open_external_url(url, *opener));
                  }),
      command_row("provider_run_command", kMainLoop,
                  RequiredArgument<ProviderCommandRequest>{"request", decode_command_request},
                  [app, one_shot_limits](const ProviderCommandRequest& request, Answer& answer) {
                    answer.settle(provider_run_command(*app, request, one_shot_limits));
                  }),
      command_row("provider_start", kMainLoop,
                  RequiredArgument<ProviderStartRequest>{"request", decode_start_request},
                  [supervisor, check_start](const ProviderStartRequest& request, Answer& answer) {
                    // An empty check_start means starts are never refused here.
                    if (check_start) {
                      // A refused start rejects the answer and returns before the supervisor is
                      // asked, so no run begins.
                      if (auto allowed = check_start(); !allowed) return answer.reject(allowed.error());
                    }
                    answer.settle(supervisor->start(request));
                  }),
      command_row("provider_stop", kMainLoop,
                  RequiredArgument<ProviderStopRequest>{"request", decode_stop_request},
                  [supervisor](const ProviderStopRequest& request, Answer& answer) {
                    answer.settle(supervisor->stop(request));
                  }),
      command_row("provider_process_snapshot", kMainLoop,
                  [supervisor](Answer& answer) { answer.settle(supervisor->snapshot()); }),
      command_row("provider_set_log_stream_visible", kMainLoop,
                  RequiredArgument<bool>{"visible", decode::as_bool},
                  [supervisor](bool visible, Answer& answer) {
                    answer.settle(supervisor->set_log_visible(visible));
                  }),
      command_row("provider_log_folder", kMainLoop,
                  [app](Answer& answer) { answer.settle(provider_log_folder(*app)); }),
      command_row("provider_open_log_folder", kAgentControlLane,
                  [app, opener](Answer& answer) { answer.settle(provider_open_log_folder(*app, *opener)); }),
      command_row("provider_leftover_agent", kMainLoop,
                  [supervisor](Answer& answer) { answer.settle(supervisor->leftover()); }),
      command_row("provider_stop_leftover_agent", kAgentControlLane,
                  RequiredArgument<ProviderLeftoverStopRequest>{"request", decode_leftover_stop_request},
                  [supervisor](const ProviderLeftoverStopRequest& request, Answer& answer) {
                    answer.settle(supervisor->stop_leftover(request));
                  }),
      command_row("provider_force_stop", kAgentControlLane,
                  RequiredArgument<ForceStopTarget>{"target", decode_force_stop_target},
                  [supervisor](ForceStopTarget target, Answer& answer) {
                    answer.settle(supervisor->force_stop(target));
                  }),
      command_row("provider_notify_restart_gave_up", kMainLoop,
                  RequiredArgument<int>{"restarts", decode_restart_count},
                  [app](int restarts, Answer& answer) {
                    // The notice goes out first; the page then gets a null answer, since there is
                    // nothing to report back.
                    app->notify(restart_gave_up_notice(restarts));
                    answer.resolve(nullptr);
                  }),
  };
}

}  // namespace orvane::agent
