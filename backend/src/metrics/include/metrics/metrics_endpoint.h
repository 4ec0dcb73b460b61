#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "metrics/node_metrics.h"
#include "telemetry/gpu_snapshot.h"

// The node's figures served over HTTP at /metrics in Prometheus's text format, by prometheus-cpp's
// exposer (civetweb, whose threads answer the scrapes).
namespace orvane::metrics {

// Where the endpoint listens unless told otherwise: this machine only.
inline constexpr std::string_view kDefaultMetricsAddress = "127.0.0.1:9464";

// Asks for a GPU reading without waiting for it: `done` is called with it on the thread that samples (the
// app's GPU lane; a thread of `orvane node run`'s own).
using GpuSampleRequest = std::function<void(std::function<void(const telemetry::GpuSnapshot&)> done)>;

// The GPUs are sampled at most once a second, and only when a scrape comes: a scrape asks for a new reading
// and answers the one before it, so no scrape ever waits for a GPU.
class MetricsEndpoint {
 public:
  // Any thread. Listens on `address` ("IPv4:port"; port 0 takes a free one) and serves
  // `metrics`. The error text says what was wrong: an address that is not one, or one that cannot be
  // listened on (a port in use, an address not on this machine). A null `sample_gpus` serves no GPUs.
  static Result<std::unique_ptr<MetricsEndpoint>> serve(std::string_view address,
                                                        const std::shared_ptr<NodeMetrics>& metrics,
                                                        GpuSampleRequest sample_gpus);
  // Any thread but civetweb's: stops listening, after the scrapes being answered.
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Any thread. The address it listens on, with the port it got: "127.0.0.1:9464".
  const std::string& address() const { return address_; }

 private:
  struct Parts;

  MetricsEndpoint(std::unique_ptr<Parts> parts, std::string address);

  std::unique_ptr<Parts> parts_;
  std::string address_;
};

// Any thread. Whether `address` is one the endpoint can be told to listen on: an IPv4 address, a colon and a
// port (0-65535). The error text says what is wrong.
Result<void> check_metrics_address(std::string_view address);

}  // namespace orvane::metrics
