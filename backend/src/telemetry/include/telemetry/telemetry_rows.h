#pragma once

#include <memory>
#include <vector>

#include "core/command_table.h"
#include "telemetry/gpu_sampler.h"

namespace orvane::telemetry {

// Any thread. `system_gpu_snapshot`, on the GPU lane: the machine's GPUs now (telemetry/gpu_snapshot.h),
// sampled from this executable's sources (gpu_sources_of_this_build). The rows share one sampler, made here
// and opened at the first call.
std::vector<CommandRow> telemetry_command_rows();
// The same with `sampler`, which the GPU lane's thread may use for others too (the metrics endpoint).
std::vector<CommandRow> telemetry_command_rows(const std::shared_ptr<GpuSampler>& sampler);

}  // namespace orvane::telemetry
