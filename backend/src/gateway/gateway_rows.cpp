#include "gateway/gateway_rows.h"

#include <memory>

#include "core/supersession.h"
#include "gateway/gateway_error.h"
#include "gateway/gateway_requests.h"
#include "gateway/model_catalog.h"
#include "gateway/version_check.h"

namespace orvane::gateway {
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

}  // namespace

std::vector<CommandRow> gateway_command_rows(const HttpsClientOptions& limits) {
  return {
      model_catalog_row(limits),
      command_row("provider_check_desktop_version", kNetworkLane,
                  RequiredArgument<ProviderDesktopVersionCheckRequest>{"request",
                                                                       decode_desktop_version_check_request},
                  [limits](const ProviderDesktopVersionCheckRequest& request, Answer& answer) {
                    answer.settle(check_desktop_version(request, limits));
                  }),
  };
}

}  // namespace orvane::gateway
