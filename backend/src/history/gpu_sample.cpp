/*
 * Folds one telemetry snapshot into a single GpuSample: utilisation is averaged and peaked over
 * the GPUs that report it, VRAM and power are summed, and temperature is the hottest.
 */
#include "history/gpu_sample.h"

#include <algorithm>

namespace orvane::history {

std::optional<GpuSample> summarize(const telemetry::GpuSnapshot& snapshot) {
  if (snapshot.gpus.empty()) return std::nullopt;
  GpuSample sample;
  sample.at = snapshot.sampled_at;
  double utilization_sum = 0;
  for (const telemetry::GpuReading& gpu : snapshot.gpus) {
    if (gpu.utilization_percent) {
      utilization_sum += *gpu.utilization_percent;
      ++sample.utilization_readings;
      sample.utilization_peak_percent =
          std::max(sample.utilization_peak_percent.value_or(0), *gpu.utilization_percent);
    }
    if (gpu.vram_used_bytes)
      sample.vram_used_bytes = sample.vram_used_bytes.value_or(0) + *gpu.vram_used_bytes;
    if (gpu.temperature_c)
      sample.temperature_c = std::max(sample.temperature_c.value_or(*gpu.temperature_c), *gpu.temperature_c);
    if (gpu.power_w) sample.power_w = sample.power_w.value_or(0) + *gpu.power_w;
  }
  // Example: readings of 40 and 80 give a sum of 120 over 2 readings, so an average of 60 and a
  // peak of 80.
  if (sample.utilization_readings > 0)
    sample.utilization_avg_percent = utilization_sum / static_cast<double>(sample.utilization_readings);
  return sample;
}

}  // namespace orvane::history
