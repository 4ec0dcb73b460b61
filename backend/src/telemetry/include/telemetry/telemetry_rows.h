#pragma once

#include <vector>

#include "core/command_table.h"

namespace orvane::telemetry {

// Any thread. `system_gpu_snapshot`, on the GPU lane: the machine's GPUs now (telemetry/gpu_snapshot.h),
// sampled from this executable's sources (gpu_sources_of_this_build). The rows share one sampler, made here
// and opened at the first call.
std::vector<CommandRow> telemetry_command_rows();

}  // namespace orvane::telemetry
