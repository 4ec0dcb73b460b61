#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nvml_api.h"
#include "telemetry/gpu_snapshot.h"

namespace orvane::telemetry {

// NVIDIA's management library, loaded with dlopen and initialised for as long as the session lives.
// One thread at a time.
class NvmlSession {
 public:
  // `library` loaded and initialised (nvmlInit_v2), or null when it is absent, lacks a function the
  // session cannot do without, or does not initialise.
  static std::unique_ptr<NvmlSession> open(const std::string& library);
  // Shuts the library down (nvmlShutdown) and unloads it.
  ~NvmlSession();
  NvmlSession(const NvmlSession&) = delete;
  NvmlSession& operator=(const NvmlSession&) = delete;

  // Every GPU the library counts, in its order; what a call does not answer stays empty, and none at all when
  // it cannot count them.
  std::vector<GpuReading> read_gpus() const;

 private:
  // The functions the session calls; the optional ones are null when the library lacks them.
  struct Functions {
    nvml::Init init = nullptr;
    nvml::Shutdown shutdown = nullptr;
    nvml::DeviceGetCount get_count = nullptr;
    nvml::DeviceGetHandleByIndex get_handle = nullptr;
    nvml::DeviceGetName get_name = nullptr;
    nvml::DeviceGetMemoryInfo get_memory = nullptr;
    nvml::DeviceGetUtilizationRates get_utilization = nullptr;
    nvml::DeviceGetTemperature get_temperature = nullptr;
    nvml::DeviceGetPowerUsage get_power = nullptr;
    nvml::DeviceGetTemperatureThreshold get_threshold = nullptr;
  };

  NvmlSession(void* library, const Functions& functions) : library_(library), functions_(functions) {}
  GpuReading read_gpu(unsigned int index) const;

  void* library_;
  Functions functions_;
};

}  // namespace orvane::telemetry
