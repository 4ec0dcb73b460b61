#include "provider_process/command_rows.h"

#include <memory>

#include "core/decode.h"
#include "core/supersession.h"
#include "provider_process/commands.h"
#include "provider_process/crash_notice.h"
#include "provider_process/gateway/gateway_error.h"
#include "provider_process/gateway/model_catalog.h"
#include "provider_process/gateway/version_check.h"
#include "provider_process/inference/inference_probe.h"
#include "provider_process/requests.h"

namespace orvane::provider_process {
namespace {

Result<Json> fetch_latest_model_catalog(const std::optional<ProviderModelCatalogRequest>& request,
                                        const Supersession::Ticket& ticket, HttpsClientOptions limits) {
  if (ticket.superseded()) return make_error(GatewayError::kSuperseded, kCatalogSupersededText);
  limits.abandoned = [ticket, outer = std::move(limits.abandoned)] {
    return ticket.superseded() || (outer && outer());
  };
  auto catalog = fetch_model_catalog(request, limits);
  // A failure after a newer call came is most likely our own abandonment; a success is answered anyway.
  if (!catalog && ticket.superseded()) return make_error(GatewayError::kSuperseded, kCatalogSupersededText);
  return catalog;
}

// The catalog row takes its ticket where the call is dispatched, so the order of tickets is the order of
// the page's calls.
CommandRow model_catalog_row(const HttpsClientOptions& limits) {
  auto supersession = std::make_shared<Supersession>();
  const NullableArgument<ProviderModelCatalogRequest> argument{"request", decode_model_catalog_request};
  return {"provider_model_catalog", kCatalogLane,
          [supersession, argument, limits](const CommandCall& call) -> Result<CommandJob> {
            auto request = argument.take(call);
            if (!request) return make_error(request.error());
            return CommandJob([request = std::move(request).value(), ticket = supersession->take(),
                               limits](Answer& answer) {
              answer.settle(fetch_latest_model_catalog(request, ticket, limits));
            });
          }};
}

Result<Json> probe_latest_inference_server(const ProviderInferenceProbeRequest& request,
                                           const Supersession::Ticket& ticket) {
  if (ticket.superseded()) return make_error(InferenceProbeError::kSuperseded, kProbeSupersededText);
  InferenceProbeLimits limits;
  limits.abandoned = [ticket] { return ticket.superseded(); };
  auto verdict = provider_probe_inference_server(request, limits);
  // A failed check after a newer one came is most likely our own abandonment; a clean verdict is answered.
  if (verdict && !(*verdict)["error"].is_null() && ticket.superseded())
    return make_error(InferenceProbeError::kSuperseded, kProbeSupersededText);
  return verdict;
}

// The page checks again whenever the form changes: a newer check abandons the older ones still waiting.
CommandRow inference_probe_row() {
  auto supersession = std::make_shared<Supersession>();
  const RequiredArgument<ProviderInferenceProbeRequest> argument{"request", decode_inference_probe_request};
  return {"provider_probe_inference_server", kProbeLane,
          [supersession, argument](const CommandCall& call) -> Result<CommandJob> {
            auto request = argument.take(call);
            if (!request) return make_error(request.error());
            return CommandJob(
                [request = std::move(request).value(), ticket = supersession->take()](Answer& answer) {
                  answer.settle(probe_latest_inference_server(request, ticket));
                });
          }};
}

}  // namespace

std::vector<CommandRow> provider_command_rows(const ProviderCommandContext& context) {
  const App* app = &context.app;
  ProviderProcessState* state = &context.state;
  AgentRunRegistry* runs = &context.runs;
  const platform::UrlOpener* opener = &context.opener;
  const HttpsClientOptions& limits = context.gateway_limits;
  return {
      command_row("provider_default_node_name", kMainLoop,
                  [](Answer& answer) { answer.resolve(provider_default_node_name()); }),
      command_row("provider_default_paths", kMainLoop,
                  [app](Answer& answer) { answer.settle(provider_default_paths(*app)); }),
      model_catalog_row(limits),
      command_row("provider_check_desktop_version", kNetworkLane,
                  RequiredArgument<ProviderDesktopVersionCheckRequest>{"request",
                                                                       decode_desktop_version_check_request},
                  [limits](const ProviderDesktopVersionCheckRequest& request, Answer& answer) {
                    answer.settle(check_desktop_version(request, limits));
                  }),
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
      inference_probe_row(),
  };
}

}  // namespace orvane::provider_process
