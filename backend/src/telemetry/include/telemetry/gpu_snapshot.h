#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

// One reading of the machine's GPUs, as the command answers it.
namespace orvane::telemetry {

enum class GpuVendor { kNvidia, kAmd, kIntel };

// Any thread. "nvidia", "amd" or "intel".
std::string_view vendor_name(GpuVendor vendor);

// What one GPU reported. A member is empty when the GPU does not report it, or its source could not be read.
struct GpuReading {
  GpuVendor vendor = GpuVendor::kAmd;
  std::optional<std::string> name;
  std::optional<std::uint64_t> vram_used_bytes;
  std::optional<std::uint64_t> vram_total_bytes;
  // System memory the GPU maps as its own (AMD's GTT; all of an APU's memory but its small VRAM carve-out).
  std::optional<std::uint64_t> gtt_used_bytes;
  std::optional<std::uint64_t> gtt_total_bytes;
  std::optional<unsigned> utilization_percent;
  std::optional<double> temperature_c;
  std::optional<double> power_w;
  // The temperature at which the GPU starts slowing itself down to cool.
  std::optional<double> slowdown_temperature_c;

  bool operator==(const GpuReading&) const = default;
};

struct GpuSnapshot {
  std::chrono::system_clock::time_point sampled_at;
  // A GPU's index is its position here.
  std::vector<GpuReading> gpus;

  // Any thread. {"sampledAt": RFC 3339 in UTC, "gpus": [{"index", "vendor", "name", "vramUsedBytes",
  // "vramTotalBytes", "gttUsedBytes", "gttTotalBytes", "utilizationPercent", "temperatureC", "powerW",
  // "slowdownTemperatureC"}]}, an empty member as null.
  Json to_json() const;
};

}  // namespace orvane::telemetry
