#pragma once

#include <memory>

#include "agent/agent_activity.h"
#include "telemetry/gpu_snapshot.h"

// The node's figures in Prometheus's terms: what the supervised agent does, heard as its activity listener,
// and the machine's GPUs as last sampled. Served by MetricsEndpoint (metrics/metrics_endpoint.h).
namespace orvane::metrics {

struct NodeMetricFamilies;
class MetricsEndpoint;

class NodeMetrics final : public agent::AgentActivityListener {
 public:
  // Any thread. Every counter at zero, the node down, no GPU.
  NodeMetrics();
  ~NodeMetrics() override;
  NodeMetrics(const NodeMetrics&) = delete;
  NodeMetrics& operator=(const NodeMetrics&) = delete;

  // The supervisor's threads, as agent/agent_activity.h says; each only moves atomic values.
  void run_started(std::uint32_t pid) override;
  void state_reported(std::string_view status, bool accepting_requests) override;
  void task(agent::TaskChange change) override;
  void lines_read(std::size_t count) override;
  void lines_skipped(std::size_t count) override;
  void run_ended(const agent::AgentRunEnded& end) override;

  // The thread that samples the GPUs, one at a time. The GPUs' figures become those of `snapshot`: a GPU or
  // a member it does not report has no series.
  void set_gpus(const telemetry::GpuSnapshot& snapshot);

 private:
  friend class MetricsEndpoint;  // serves the families

  std::unique_ptr<NodeMetricFamilies> families_;
};

}  // namespace orvane::metrics
