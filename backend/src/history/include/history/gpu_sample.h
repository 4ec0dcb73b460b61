#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "telemetry/gpu_snapshot.h"

namespace orvane::history {

// One reading of the machine's GPUs as the history keeps it: a few figures over all GPUs. A member is empty
// when no GPU reported it.
struct GpuSample {
  std::chrono::system_clock::time_point at;
  // The mean utilisation of the GPUs that reported one, their number, and the highest.
  std::optional<double> utilization_avg_percent;
  unsigned utilization_readings = 0;
  std::optional<unsigned> utilization_peak_percent;
  // Summed over the GPUs that reported it.
  std::optional<std::uint64_t> vram_used_bytes;
  // The hottest GPU's.
  std::optional<double> temperature_c;
  // Summed over the GPUs that reported it.
  std::optional<double> power_w;

  bool operator==(const GpuSample&) const = default;
};

// Any thread. Empty when the snapshot has no GPU.
std::optional<GpuSample> summarize(const telemetry::GpuSnapshot& snapshot);

}  // namespace orvane::history
