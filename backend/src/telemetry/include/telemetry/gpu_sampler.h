#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "telemetry/gpu_snapshot.h"

namespace orvane::telemetry {

// Where the GPUs are read.
struct GpuSources {
  // The kernel's sysfs: /sys.
  std::filesystem::path sysfs_root;
  // NVIDIA's management library (NVML) as dlopen takes it: libnvidia-ml.so.1.
  std::string nvml_library;
};

// Any thread. This executable's sources (core/build_variant.h): the real ones, or in development executables
// those that ORVANE_SYSFS_ROOT and ORVANE_NVML_LIBRARY name.
GpuSources gpu_sources_of_this_build();

class NvmlSession;

// Samples the machine's GPUs: NVIDIA's through NVML, loaded and initialised once at the first sample and
// shut down with the sampler; AMD's and Intel's through the kernel's DRM in sysfs. A source that is absent or
// fails gives no GPU or empty members, never an error, and a machine without any costs a directory listing.
class GpuSampler {
 public:
  // Any thread. Touches nothing yet.
  explicit GpuSampler(GpuSources sources);
  // The thread that samples, or any thread once no sample runs: ends the NVML session.
  ~GpuSampler();
  GpuSampler(const GpuSampler&) = delete;
  GpuSampler& operator=(const GpuSampler&) = delete;

  // One thread at a time (the app's GPU lane has one). NVIDIA's GPUs first, in NVML's order, then the DRM's
  // cards in card order. Waits as long as NVML takes to answer.
  GpuSnapshot sample();

 private:
  GpuSources sources_;
  bool nvml_opened_ = false;
  std::unique_ptr<NvmlSession> nvml_;  // null: NVML is absent or did not initialise
};

}  // namespace orvane::telemetry
