#pragma once
// The part of NVIDIA's management library (NVML) the app calls, declared from its documented C interface:
// the app loads the library at run time and needs no NVIDIA header or library to build.

namespace orvane::telemetry::nvml {

// nvmlReturn_t, a C enum: 0 is success, anything else a failure.
using Return = int;
inline constexpr Return kSuccess = 0;

// nvmlDevice_t: a handle the library gives out and takes back.
struct DeviceRecord;
using Device = DeviceRecord*;

// nvmlMemory_t, in bytes.
struct Memory {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
};

// nvmlUtilization_t: percent of the last sample period.
struct Utilization {
  unsigned int gpu;
  unsigned int memory;
};

// nvmlTemperatureSensors_t NVML_TEMPERATURE_GPU, the die.
inline constexpr int kTemperatureGpu = 0;
// nvmlTemperatureThresholds_t NVML_TEMPERATURE_THRESHOLD_SLOWDOWN.
inline constexpr int kTemperatureThresholdSlowdown = 1;
// NVML_DEVICE_NAME_V2_BUFFER_SIZE, the longest name with its terminating zero.
inline constexpr unsigned int kDeviceNameBufferSize = 96;

// The functions, each named as the library exports it.
// nvmlInit_v2
using Init = Return (*)();
// nvmlShutdown
using Shutdown = Return (*)();
// nvmlDeviceGetCount_v2
using DeviceGetCount = Return (*)(unsigned int* count);
// nvmlDeviceGetHandleByIndex_v2
using DeviceGetHandleByIndex = Return (*)(unsigned int index, Device* device);
// nvmlDeviceGetName
using DeviceGetName = Return (*)(Device device, char* name, unsigned int length);
// nvmlDeviceGetMemoryInfo
using DeviceGetMemoryInfo = Return (*)(Device device, Memory* memory);
// nvmlDeviceGetUtilizationRates
using DeviceGetUtilizationRates = Return (*)(Device device, Utilization* utilization);
// nvmlDeviceGetTemperature
using DeviceGetTemperature = Return (*)(Device device, int sensor, unsigned int* celsius);
// nvmlDeviceGetPowerUsage
using DeviceGetPowerUsage = Return (*)(Device device, unsigned int* milliwatts);
// nvmlDeviceGetTemperatureThreshold
using DeviceGetTemperatureThreshold = Return (*)(Device device, int threshold, unsigned int* celsius);

}  // namespace orvane::telemetry::nvml
