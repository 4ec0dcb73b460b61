#include "telemetry/gpu_sampler.h"

#include <utility>

#include "core/build_variant.h"
#include "drm_cards.h"
#include "nvml_session.h"

namespace orvane::telemetry {

GpuSources gpu_sources_of_this_build() {
  return {build_variant::sysfs_root(), build_variant::nvml_library()};
}

GpuSampler::GpuSampler(GpuSources sources) : sources_(std::move(sources)) {}

GpuSampler::~GpuSampler() = default;

GpuSnapshot GpuSampler::sample() {
  GpuSnapshot snapshot;
  snapshot.sampled_at = std::chrono::system_clock::now();
  // Once: a machine without the library pays for one failed lookup, not one a second.
  if (!nvml_opened_) {
    nvml_opened_ = true;
    nvml_ = NvmlSession::open(sources_.nvml_library);
  }
  if (nvml_) snapshot.gpus = nvml_->read_gpus();
  for (GpuReading& gpu : read_drm_gpus(sources_.sysfs_root)) snapshot.gpus.push_back(std::move(gpu));
  return snapshot;
}

}  // namespace orvane::telemetry
