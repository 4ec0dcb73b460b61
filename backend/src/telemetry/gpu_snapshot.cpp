/*
 * Turns a GpuSnapshot into the JSON the page reads. Each reading becomes an object, with its
 * vendor as a lower-case name and every optional member passed through nullable. The list is then
 * wrapped together with the sample time as RFC 3339 in UTC.
 */
#include "telemetry/gpu_snapshot.h"

#include "core/rfc3339.h"

namespace orvane::telemetry {

std::string_view vendor_name(GpuVendor vendor) {
  switch (vendor) {
    case GpuVendor::kNvidia:
      return "nvidia";
    case GpuVendor::kAmd:
      return "amd";
    case GpuVendor::kIntel:
      return "intel";
  }
  // Reached only for a value outside the three enumerators, which the switch covers; such a value
  // gets an empty view.
  return "";
}

Json GpuSnapshot::to_json() const {
  Json list = Json::array();
  for (std::size_t index = 0; index < gpus.size(); ++index) {
    const GpuReading& gpu = gpus[index];
    Json item = Json::object();
    // The index is the reading's position in gpus, so GpuSampler's NVIDIA GPUs, listed first, take
    // the lowest numbers.
    item["index"] = index;
    item["vendor"] = std::string(vendor_name(gpu.vendor));
    item["name"] = nullable(gpu.name);
    item["vramUsedBytes"] = nullable(gpu.vram_used_bytes);
    item["vramTotalBytes"] = nullable(gpu.vram_total_bytes);
    item["gttUsedBytes"] = nullable(gpu.gtt_used_bytes);
    item["gttTotalBytes"] = nullable(gpu.gtt_total_bytes);
    item["utilizationPercent"] = nullable(gpu.utilization_percent);
    item["temperatureC"] = nullable(gpu.temperature_c);
    item["powerW"] = nullable(gpu.power_w);
    item["slowdownTemperatureC"] = nullable(gpu.slowdown_temperature_c);
    list.push_back(std::move(item));
  }
  Json out = Json::object();
  out["sampledAt"] = rfc3339_utc(sampled_at);
  out["gpus"] = std::move(list);
  return out;
}

}  // namespace orvane::telemetry
