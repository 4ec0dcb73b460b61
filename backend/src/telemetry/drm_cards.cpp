#include "drm_cards.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "sysfs_attribute.h"

namespace orvane::telemetry {
namespace {

namespace fs = std::filesystem;

// PCI vendor identifiers, as device/vendor writes them.
constexpr std::uint32_t kAmdVendor = 0x1002;
constexpr std::uint32_t kIntelVendor = 0x8086;

// N of an entry named `prefix`N (digits only), or empty: "card0-DP-1" is a connector, not a card.
std::optional<unsigned> numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  name.remove_prefix(prefix.size());
  unsigned number = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// The entries of `dir` named `prefix`N, by N.
std::vector<fs::path> numbered_entries(const fs::path& dir, std::string_view prefix) {
  std::vector<std::pair<unsigned, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (auto number = numbered(it->path().filename().native(), prefix))
      found.emplace_back(*number, it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> entries;
  entries.reserve(found.size());
  for (auto& [number, path] : found) entries.push_back(std::move(path));
  return entries;
}

std::optional<GpuVendor> watched_vendor(const fs::path& device) {
  switch (read_attribute_hex(device / "vendor").value_or(0)) {
    case kAmdVendor:
      return GpuVendor::kAmd;
    case kIntelVendor:
      return GpuVendor::kIntel;
    default:
      return std::nullopt;
  }
}

template <class Integer>
std::optional<double> scaled(std::optional<Integer> value, double unit) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value) / unit;
}

// The sensors of the card's hardware monitor (device/hwmon/hwmon<N>, the first): temperatures in
// millidegrees Celsius, power in microwatts.
void read_hardware_monitor(const fs::path& device, GpuReading& gpu) {
  const auto monitors = numbered_entries(device / "hwmon", "hwmon");
  if (monitors.empty()) return;
  const fs::path& monitor = monitors.front();
  gpu.temperature_c = scaled(read_attribute_integer(monitor / "temp1_input"), 1000.0);
  // The limit beyond which the hardware acts to cool itself, short of shutting down.
  gpu.slowdown_temperature_c = scaled(read_attribute_integer(monitor / "temp1_crit"), 1000.0);
  // amdgpu reports an average on older cards and the current draw on newer ones and APUs.
  auto microwatts = read_attribute_count(monitor / "power1_average");
  if (!microwatts) microwatts = read_attribute_count(monitor / "power1_input");
  gpu.power_w = scaled(microwatts, 1'000'000.0);
}

GpuReading read_card(const fs::path& device, GpuVendor vendor) {
  GpuReading gpu;
  gpu.vendor = vendor;
  if (auto name = read_attribute_text(device / "product_name")) gpu.name = utf8::to_valid(std::move(*name));
  gpu.vram_used_bytes = read_attribute_count(device / "mem_info_vram_used");
  gpu.vram_total_bytes = read_attribute_count(device / "mem_info_vram_total");
  gpu.gtt_used_bytes = read_attribute_count(device / "mem_info_gtt_used");
  gpu.gtt_total_bytes = read_attribute_count(device / "mem_info_gtt_total");
  // Reading the busy percent or a sensor wakes a card the kernel has put to sleep (a laptop's second GPU),
  // which a reading every second would keep awake; the memory counters do not wake it.
  if (read_attribute_text(device / "power" / "runtime_status") == "suspended") return gpu;
  if (auto busy = read_attribute_count(device / "gpu_busy_percent"); busy && *busy <= 100)
    gpu.utilization_percent = static_cast<unsigned>(*busy);
  read_hardware_monitor(device, gpu);
  return gpu;
}

}  // namespace

std::vector<GpuReading> read_drm_gpus(const fs::path& sysfs_root) {
  std::vector<GpuReading> gpus;
  for (const fs::path& card : numbered_entries(sysfs_root / "class" / "drm", "card")) {
    const fs::path device = card / "device";
    if (auto vendor = watched_vendor(device)) gpus.push_back(read_card(device, *vendor));
  }
  return gpus;
}

}  // namespace orvane::telemetry
