#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/node_metrics.h"

// `orvane node run --metrics-address`: the node's figures served at /metrics, with a GPU sampler of the
// run's own on one thread, which alone uses it.
namespace orvane::node {

class NodeMetricsServer {
 public:
  // The thread that runs the node. Listens on `address`; the error text says why it cannot.
  static Result<std::unique_ptr<NodeMetricsServer>> start(std::string_view address);
  // The thread that made it: stops serving, then waits for a GPU reading under way.
  ~NodeMetricsServer();
  NodeMetricsServer(const NodeMetricsServer&) = delete;
  NodeMetricsServer& operator=(const NodeMetricsServer&) = delete;

  // Any thread. The figures, to be heard by the run's supervisor.
  std::shared_ptr<metrics::NodeMetrics> metrics() const { return metrics_; }
  // Any thread. The address it listens on, with its port.
  const std::string& address() const { return endpoint_->address(); }

 private:
  struct Sampling;

  NodeMetricsServer(std::shared_ptr<metrics::NodeMetrics> metrics, std::unique_ptr<Sampling> sampling);

  std::shared_ptr<metrics::NodeMetrics> metrics_;
  std::unique_ptr<Sampling> sampling_;
  std::unique_ptr<metrics::MetricsEndpoint> endpoint_;  // last: it stops before the sampling thread
};

}  // namespace orvane::node
