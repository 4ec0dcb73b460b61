/*
 * Serves a node run's metrics. A shared NodeMetrics object is exposed at the given address, and
 * each GPU reading the endpoint asks for is posted to a one-thread worker pool, the only thread
 * that calls the sampler. The destructor resets the endpoint first, so no reading is posted once
 * Sampling starts to go away.
 */
#include "node_metrics_server.h"

#include <utility>

#include "core/worker_pool.h"
#include "telemetry/gpu_sampler.h"

namespace orvane::node {

// The GPU sampler and the one thread that uses it.
struct NodeMetricsServer::Sampling {
  std::shared_ptr<telemetry::GpuSampler> sampler =
      std::make_shared<telemetry::GpuSampler>(telemetry::gpu_sources_of_this_build());
  WorkerPool thread{1, "gpu"};
};

Result<std::unique_ptr<NodeMetricsServer>> NodeMetricsServer::start(std::string_view address) {
  auto metrics = std::make_shared<metrics::NodeMetrics>();
  // Sampling exists before serve is called, so the pointer captured by the callback is already
  // valid; the server owns it.
  std::unique_ptr<NodeMetricsServer> server(new NodeMetricsServer(metrics, std::make_unique<Sampling>()));
  Sampling* sampling = server->sampling_.get();
  auto endpoint = metrics::MetricsEndpoint::serve(
      address, metrics, [sampling](std::function<void(const telemetry::GpuSnapshot&)> done) {
        // The callback returns at once; `done` runs later on the gpu thread with the sample.
        sampling->thread.post(
            [sampler = sampling->sampler, done = std::move(done)] { done(sampler->sample()); });
      });
  // On failure the server, with its sampling thread, is destroyed on return.
  if (!endpoint) return make_error(endpoint.error());
  server->endpoint_ = std::move(*endpoint);
  return server;
}

NodeMetricsServer::NodeMetricsServer(std::shared_ptr<metrics::NodeMetrics> metrics,
                                     std::unique_ptr<Sampling> sampling)
    : metrics_(std::move(metrics)), sampling_(std::move(sampling)) {}

NodeMetricsServer::~NodeMetricsServer() { endpoint_.reset(); }

}  // namespace orvane::node
