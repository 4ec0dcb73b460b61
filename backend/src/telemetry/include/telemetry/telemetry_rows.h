#pragma once

#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"

namespace orvane::telemetry {

// Any thread. `system_gpu_snapshot`, on the GPU lane: the machine's GPUs now (telemetry/gpu_snapshot.h),
// sampled from this executable's sources (gpu_sources_of_this_build). The rows share one sampler, made here
// and opened at the first call.
std::vector<CommandRow> telemetry_command_rows();

// Any thread. `system_notify_gpu_temperature`, on the main loop (a notice never waits): the desktop
// notice that a GPU reached its slowdown temperature, sent through `app`, which must outlive the rows.
std::vector<CommandRow> gpu_alert_rows(const AppServices& app);

}  // namespace orvane::telemetry
