// A stand-in for NVIDIA's management library, built by the tests and loaded by the app's GPU sampler
// through dlopen. What it reports is chosen when it is called:
//   ORVANE_NVML_STUB_GPUS   how many GPUs it counts (1 when unset);
//   ORVANE_NVML_STUB_FAIL   "<function>" fails that function for every GPU, "<function>:<index>" for one.
// GPU i is "Stub GPU i": 24 GiB of VRAM with i + 1 GiB used, 30 + 10 i % busy, 60 + i °C,
// 200.5 + i W, slowing down at 90 °C. The tests read how often it was started and shut down.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "telemetry/nvml_api.h"

// In a namespace of their own, the file's names meet no other target's where clang-tidy reads targets
// together; the exports keep their C names.
namespace orvane::testing::nvml_stub {
namespace {

namespace nvml = telemetry::nvml;

constexpr nvml::Return kErrorUninitialized = 1;    // NVML_ERROR_UNINITIALIZED
constexpr nvml::Return kErrorInvalidArgument = 2;  // NVML_ERROR_INVALID_ARGUMENT
constexpr nvml::Return kErrorUnknown = 999;        // NVML_ERROR_UNKNOWN

std::atomic<int> init_calls{0};
std::atomic<int> shutdown_calls{0};
std::atomic<bool> initialised{false};

// The device handles the stub gives out: the address of slot i.
constexpr unsigned int kMaxGpus = 8;
char device_slots[kMaxGpus];

unsigned int gpu_count() {
  const char* value = std::getenv("ORVANE_NVML_STUB_GPUS");
  if (value == nullptr) return 1;
  const unsigned long count = std::strtoul(value, nullptr, 10);
  return count < kMaxGpus ? static_cast<unsigned int>(count) : kMaxGpus;
}

// Whether ORVANE_NVML_STUB_FAIL names `function` for GPU `index` (or for every GPU).
bool fails(std::string_view function, int index = -1) {
  const char* value = std::getenv("ORVANE_NVML_STUB_FAIL");
  if (value == nullptr) return false;
  const std::string_view rule(value);
  if (rule == function) return true;
  return index >= 0 && rule == std::string(function) + ":" + std::to_string(index);
}

// The GPU's index, or -1 for a handle the stub never gave out.
int index_of(nvml::Device device) {
  const auto* slot = reinterpret_cast<const char*>(device);
  if (slot < device_slots || slot >= device_slots + gpu_count()) return -1;
  return static_cast<int>(slot - device_slots);
}

// What a device call answers before it reports: an error, or success with the GPU's index in `index`.
nvml::Return check(std::string_view function, nvml::Device device, int& index) {
  if (!initialised) return kErrorUninitialized;
  index = index_of(device);
  if (index < 0) return kErrorInvalidArgument;
  return fails(function, index) ? kErrorUnknown : nvml::kSuccess;
}

}  // namespace

extern "C" {

int orvane_nvml_stub_init_calls() { return init_calls; }
int orvane_nvml_stub_shutdown_calls() { return shutdown_calls; }

nvml::Return nvmlInit_v2() {
  ++init_calls;
  if (fails("nvmlInit_v2")) return kErrorUnknown;
  initialised = true;
  return nvml::kSuccess;
}

nvml::Return nvmlShutdown() {
  ++shutdown_calls;
  if (!initialised) return kErrorUninitialized;
  initialised = false;
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetCount_v2(unsigned int* count) {
  if (!initialised) return kErrorUninitialized;
  if (fails("nvmlDeviceGetCount_v2")) return kErrorUnknown;
  *count = gpu_count();
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetHandleByIndex_v2(unsigned int index, nvml::Device* device) {
  if (!initialised) return kErrorUninitialized;
  if (index >= gpu_count()) return kErrorInvalidArgument;
  if (fails("nvmlDeviceGetHandleByIndex_v2", static_cast<int>(index))) return kErrorUnknown;
  *device = reinterpret_cast<nvml::Device>(device_slots + index);
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetName(nvml::Device device, char* name, unsigned int length) {
  int index = 0;
  if (const auto result = check("nvmlDeviceGetName", device, index); result != nvml::kSuccess) return result;
  std::snprintf(name, length, "Stub GPU %d", index);
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetMemoryInfo(nvml::Device device, nvml::Memory* memory) {
  int index = 0;
  if (const auto result = check("nvmlDeviceGetMemoryInfo", device, index); result != nvml::kSuccess)
    return result;
  constexpr unsigned long long kGiB = 1ull << 30;
  memory->total = 24 * kGiB;
  memory->used = (static_cast<unsigned long long>(index) + 1) * kGiB;
  memory->free = memory->total - memory->used;
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetUtilizationRates(nvml::Device device, nvml::Utilization* utilization) {
  int index = 0;
  if (const auto result = check("nvmlDeviceGetUtilizationRates", device, index); result != nvml::kSuccess)
    return result;
  utilization->gpu = 30 + 10 * static_cast<unsigned int>(index);
  utilization->memory = 5;
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetTemperature(nvml::Device device, int sensor, unsigned int* celsius) {
  int index = 0;
  if (const auto result = check("nvmlDeviceGetTemperature", device, index); result != nvml::kSuccess)
    return result;
  if (sensor != nvml::kTemperatureGpu) return kErrorInvalidArgument;
  *celsius = 60 + static_cast<unsigned int>(index);
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetPowerUsage(nvml::Device device, unsigned int* milliwatts) {
  int index = 0;
  if (const auto result = check("nvmlDeviceGetPowerUsage", device, index); result != nvml::kSuccess)
    return result;
  *milliwatts = 200'500 + 1'000 * static_cast<unsigned int>(index);
  return nvml::kSuccess;
}

nvml::Return nvmlDeviceGetTemperatureThreshold(nvml::Device device, int threshold, unsigned int* celsius) {
  int index = 0;
  if (const auto result = check("nvmlDeviceGetTemperatureThreshold", device, index); result != nvml::kSuccess)
    return result;
  if (threshold != nvml::kTemperatureThresholdSlowdown) return kErrorInvalidArgument;
  *celsius = 90;
  return nvml::kSuccess;
}

}  // extern "C"

// The exports have the signatures the app calls them by.
static_assert(std::is_same_v<decltype(&nvmlInit_v2), nvml::Init>);
static_assert(std::is_same_v<decltype(&nvmlShutdown), nvml::Shutdown>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetCount_v2), nvml::DeviceGetCount>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetHandleByIndex_v2), nvml::DeviceGetHandleByIndex>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetName), nvml::DeviceGetName>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetMemoryInfo), nvml::DeviceGetMemoryInfo>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetUtilizationRates), nvml::DeviceGetUtilizationRates>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetTemperature), nvml::DeviceGetTemperature>);
static_assert(std::is_same_v<decltype(&nvmlDeviceGetPowerUsage), nvml::DeviceGetPowerUsage>);
static_assert(
    std::is_same_v<decltype(&nvmlDeviceGetTemperatureThreshold), nvml::DeviceGetTemperatureThreshold>);

}  // namespace orvane::testing::nvml_stub
