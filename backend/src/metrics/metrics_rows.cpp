/*
 * Serves one command row, "system_metrics_endpoint", on the metrics lane that starts, keeps or
 * stops a metrics endpoint for the node's metrics and GPU samples. The handler captures a shared
 * ServedEndpoint, which keeps the endpoint alive between calls. The same address again reuses the
 * endpoint, a new address replaces it, and a null address stops it. Each answer carries the
 * endpoint's own address, or null.
 */
#include "metrics/metrics_rows.h"

#include <optional>
#include <string>
#include <utility>

#include "core/decode.h"

namespace orvane::metrics {

namespace {

// What the metrics lane's thread serves.
struct ServedEndpoint {
  // Compared on the next call to decide whether the running endpoint can be kept.
  std::string requested;  // the address as the page sent it
  std::unique_ptr<MetricsEndpoint> endpoint;
};

// Answers {"address": <text>} or {"address": null} when nothing is served.
Json address_answer(const std::optional<std::string>& address) {
  return Json{{"address", address ? Json(*address) : Json()}};
}

}  // namespace

std::vector<CommandRow> metrics_command_rows(const std::shared_ptr<NodeMetrics>& metrics,
                                             const GpuSampleRequest& sample_gpus) {
  // Shared so that every call of the row sees the endpoint the previous call left.
  auto served = std::make_shared<ServedEndpoint>();
  return {command_row("system_metrics_endpoint", kMetricsLane,
                      NullableArgument<std::string>{"address", decode::as_string},
                      [served, metrics, sample_gpus](std::optional<std::string> address, Answer& answer) {
                        // Answers with the endpoint's own address() rather than the requested
                        // text.
                        if (address && served->endpoint && served->requested == *address)
                          return answer.resolve(address_answer(served->endpoint->address()));
                        // The earlier endpoint goes first: the new address may be the same port.
                        served->endpoint.reset();
                        served->requested.clear();
                        // A null address only stops the endpoint.
                        if (!address) return answer.resolve(address_answer(std::nullopt));
                        auto endpoint = MetricsEndpoint::serve(*address, metrics, sample_gpus);
                        // On failure nothing is served, since the old endpoint was already reset.
                        if (!endpoint) return answer.reject(endpoint.error());
                        served->endpoint = std::move(*endpoint);
                        served->requested = *address;
                        answer.resolve(address_answer(served->endpoint->address()));
                      })};
}

}  // namespace orvane::metrics
