/*
 * Builds the GPU lane reader and the telemetry command rows, which share one GpuSampler through
 * shared_ptr. Every closure keeps its own copy of the pointer, so the sampler and its NVML session
 * end when the last closure is destroyed. Sampling runs only in tasks bound to kGpuLane.
 */
#include "telemetry/telemetry_rows.h"

#include <memory>
#include <utility>

#include "core/decode.h"
#include "gpu_temperature_alert.h"
#include "telemetry/gpu_sampler.h"

namespace orvane::telemetry {

std::shared_ptr<GpuSampler> make_gpu_lane_sampler() {
  return std::make_shared<GpuSampler>(gpu_sources_of_this_build());
}

std::function<void(std::function<void(GpuSnapshot)> deliver)> gpu_lane_reader(
    Lanes& lanes, std::shared_ptr<GpuSampler> sampler) {
  // lanes is captured by reference, hence the rule that it outlives every call. The sampler
  // pointer is copied into each posted task, so it stays alive until the task runs.
  return [&lanes, sampler = std::move(sampler)](std::function<void(GpuSnapshot)> deliver) {
    lanes.post(kGpuLane, [sampler, deliver = std::move(deliver)] { deliver(sampler->sample()); });
  };
}

std::vector<CommandRow> telemetry_command_rows(std::shared_ptr<GpuSampler> sampler) {
  // The lane's one thread is the only one that samples; whoever lets go of the sampler last ends its session.
  if (!sampler) sampler = make_gpu_lane_sampler();
  return {command_row("system_gpu_snapshot", kGpuLane,
                      [sampler](Answer& answer) { answer.resolve(sampler->sample().to_json()); })};
}

std::vector<CommandRow> gpu_alert_rows(const AppServices& app) {
  // The row keeps a raw pointer and no ownership, hence the rule that app outlives the rows.
  const AppServices* services = &app;
  return {command_row("system_notify_gpu_temperature", kMainLoop,
                      RequiredArgument<GpuTemperatureAlert>{"alert", decode_gpu_temperature_alert},
                      [services](const GpuTemperatureAlert& alert, Answer& answer) {
                        services->notify(gpu_temperature_notice(alert));
                        // The page gets null once the notice has been handed to notify.
                        answer.resolve(nullptr);
                      })};
}

}  // namespace orvane::telemetry
