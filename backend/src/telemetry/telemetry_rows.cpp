#include "telemetry/telemetry_rows.h"

#include <memory>

#include "core/decode.h"
#include "gpu_temperature_alert.h"
#include "telemetry/gpu_sampler.h"

namespace orvane::telemetry {

std::vector<CommandRow> telemetry_command_rows() {
  // The lane's one thread is the only one that samples; whoever lets go of the sampler last ends its session.
  auto sampler = std::make_shared<GpuSampler>(gpu_sources_of_this_build());
  return {command_row("system_gpu_snapshot", kGpuLane,
                      [sampler](Answer& answer) { answer.resolve(sampler->sample().to_json()); })};
}

std::vector<CommandRow> gpu_alert_rows(const AppServices& app) {
  const AppServices* services = &app;
  return {command_row("system_notify_gpu_temperature", kMainLoop,
                      RequiredArgument<GpuTemperatureAlert>{"alert", decode_gpu_temperature_alert},
                      [services](const GpuTemperatureAlert& alert, Answer& answer) {
                        services->notify(gpu_temperature_notice(alert));
                        answer.resolve(nullptr);
                      })};
}

}  // namespace orvane::telemetry
