#pragma once

#include <memory>
#include <vector>

#include "core/command_table.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/node_metrics.h"

namespace orvane::metrics {

// Any thread. `system_metrics_endpoint` on the metrics lane, whose one thread alone holds the endpoint:
// {"address": "127.0.0.1:9464"} serves `metrics` there (in place of any earlier address), {"address": null}
// stops serving; answers {"address": the address served with its port, or null}, or the text of why the
// address cannot be served (nothing is served then).
std::vector<CommandRow> metrics_command_rows(const std::shared_ptr<NodeMetrics>& metrics,
                                             const GpuSampleRequest& sample_gpus);

}  // namespace orvane::metrics
