#include "agent/provider_rows.h"

#include "agent/operations.h"
#include "agent/requests.h"
#include "core/decode.h"
#include "crash_notice.h"

namespace orvane::agent {

std::vector<CommandRow> provider_setup_rows(const ProviderCommandContext& context) {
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
  ProviderProcessState* state = &context.state;
  AgentRunRegistry* runs = &context.runs;
  const UrlOpener* opener = &context.opener;
  return {
      command_row("open_external_url", kMainLoop, RequiredArgument<std::string>{"url", decode::as_string},
                  [opener](const std::string& url, Answer& answer) {
                    answer.settle(open_external_url(url, *opener));
                  }),
      command_row("provider_run_command", kMainLoop,
                  RequiredArgument<ProviderCommandRequest>{"request", decode_command_request},
                  [app, state](const ProviderCommandRequest& request, Answer& answer) {
                    answer.settle(provider_run_command(*app, request, state->one_shot_limits));
                  }),
      command_row("provider_start", kMainLoop,
                  RequiredArgument<ProviderStartRequest>{"request", decode_start_request},
                  [app, state, runs](const ProviderStartRequest& request, Answer& answer) {
                    answer.settle(provider_start(*app, *state, *runs, request));
                  }),
      command_row("provider_stop", kMainLoop,
                  RequiredArgument<ProviderStopRequest>{"request", decode_stop_request},
                  [app, state](const ProviderStopRequest& request, Answer& answer) {
                    answer.settle(provider_stop(*app, *state, request));
                  }),
      command_row("provider_process_snapshot", kMainLoop,
                  [state](Answer& answer) { answer.settle(provider_process_snapshot(*state)); }),
      command_row("provider_set_log_stream_visible", kMainLoop,
                  RequiredArgument<bool>{"visible", decode::as_bool},
                  [app, state](bool visible, Answer& answer) {
                    answer.settle(set_provider_log_stream_visible(*app, *state, visible));
                  }),
      command_row("provider_log_folder", kMainLoop,
                  [app](Answer& answer) { answer.settle(provider_log_folder(*app)); }),
      command_row("provider_open_log_folder", kAgentControlLane,
                  [app, opener](Answer& answer) { answer.settle(provider_open_log_folder(*app, *opener)); }),
      command_row("provider_leftover_agent", kMainLoop,
                  [app, state, runs](Answer& answer) {
                    answer.settle(provider_leftover_agent(*app, *state, *runs));
                  }),
      command_row("provider_stop_leftover_agent", kAgentControlLane,
                  RequiredArgument<ProviderLeftoverStopRequest>{"request", decode_leftover_stop_request},
                  [app, state, runs](const ProviderLeftoverStopRequest& request, Answer& answer) {
                    answer.settle(provider_stop_leftover_agent(*app, *state, *runs, request));
                  }),
      command_row("provider_force_stop", kAgentControlLane,
                  RequiredArgument<ForceStopTarget>{"target", decode_force_stop_target},
                  [app, state, runs](ForceStopTarget target, Answer& answer) {
                    answer.settle(provider_force_stop(*app, *state, *runs, target));
                  }),
      command_row("provider_notify_restart_gave_up", kMainLoop,
                  RequiredArgument<int>{"restarts", decode_restart_count},
                  [app](int restarts, Answer& answer) {
                    app->notify(restart_gave_up_notice(restarts));
                    answer.resolve(nullptr);
                  }),
  };
}

}  // namespace orvane::agent
