#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"
#include "telemetry/gpu_sampler.h"

namespace orvane::telemetry {

// Any thread. The sampler the GPU lane's one thread uses, from this executable's sources
// (gpu_sources_of_this_build); opened at its first sample.
std::shared_ptr<GpuSampler> make_gpu_lane_sampler();

// Any thread. Takes a reading with `sampler` on the GPU lane of `lanes` and hands it to `deliver` there.
// `lanes` outlives every call.
std::function<void(std::function<void(GpuSnapshot)> deliver)> gpu_lane_reader(
    Lanes& lanes, std::shared_ptr<GpuSampler> sampler);

// Any thread. `system_gpu_snapshot`, on the GPU lane: the machine's GPUs now (telemetry/gpu_snapshot.h),
// read with `sampler` (null: the rows make their own), which only the GPU lane's thread uses.
std::vector<CommandRow> telemetry_command_rows(std::shared_ptr<GpuSampler> sampler = nullptr);

// Any thread. `system_notify_gpu_temperature`, on the main loop (a notice never waits): the desktop
// notice that a GPU reached its slowdown temperature, sent through `app`, which must outlive the rows.
std::vector<CommandRow> gpu_alert_rows(const AppServices& app);

}  // namespace orvane::telemetry
