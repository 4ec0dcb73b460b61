#include "telemetry/telemetry_rows.h"

#include <memory>

#include "telemetry/gpu_sampler.h"

namespace orvane::telemetry {

std::vector<CommandRow> telemetry_command_rows() {
  return telemetry_command_rows(std::make_shared<GpuSampler>(gpu_sources_of_this_build()));
}

std::vector<CommandRow> telemetry_command_rows(const std::shared_ptr<GpuSampler>& sampler) {
  // The lane's one thread is the only one that samples; whoever lets go of the sampler last ends its session.
  return {command_row("system_gpu_snapshot", kGpuLane,
                      [sampler](Answer& answer) { answer.resolve(sampler->sample().to_json()); })};
}

}  // namespace orvane::telemetry
