#include "inference/inference_rows.h"

#include <memory>

#include "core/supersession.h"
#include "inference/inference_probe.h"
#include "inference/probe_request.h"

namespace orvane::inference {
namespace {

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

std::vector<CommandRow> inference_command_rows() { return {inference_probe_row()}; }

}  // namespace orvane::inference
