/*
 * Loads NVIDIA's management library at run time and reads the GPUs it counts. open resolves each
 * function by name and keeps the library only when the four required ones exist and init succeeds;
 * the session then owns the handle. read_gpus counts the devices, and read_gpu fills each reading
 * member by member, skipping any optional function that is null or does not answer. The destructor
 * shuts the library down and unloads it.
 */
#include "nvml_session.h"

#include <dlfcn.h>

#include <string_view>

#include "core/utf8.h"

namespace orvane::telemetry {
namespace {

template <class Function>
Function library_function(void* library, const char* name) {
  // dlsym returns null for a symbol the library lacks; open and read_gpu test for null before
  // calling.
  return reinterpret_cast<Function>(::dlsym(library, name));
}

bool answered(nvml::Return result) { return result == nvml::kSuccess; }

}  // namespace

std::unique_ptr<NvmlSession> NvmlSession::open(const std::string& library_name) {
  // RTLD_NOW resolves the library's symbols at load, so a library that cannot link fails here
  // rather than during a sample. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* library = ::dlopen(library_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  Functions functions;
  functions.init = library_function<nvml::Init>(library, "nvmlInit_v2");
  functions.shutdown = library_function<nvml::Shutdown>(library, "nvmlShutdown");
  functions.get_count = library_function<nvml::DeviceGetCount>(library, "nvmlDeviceGetCount_v2");
  functions.get_handle =
      library_function<nvml::DeviceGetHandleByIndex>(library, "nvmlDeviceGetHandleByIndex_v2");
  functions.get_name = library_function<nvml::DeviceGetName>(library, "nvmlDeviceGetName");
  functions.get_memory = library_function<nvml::DeviceGetMemoryInfo>(library, "nvmlDeviceGetMemoryInfo");
  functions.get_utilization =
      library_function<nvml::DeviceGetUtilizationRates>(library, "nvmlDeviceGetUtilizationRates");
  functions.get_temperature =
      library_function<nvml::DeviceGetTemperature>(library, "nvmlDeviceGetTemperature");
  functions.get_power = library_function<nvml::DeviceGetPowerUsage>(library, "nvmlDeviceGetPowerUsage");
  functions.get_threshold =
      library_function<nvml::DeviceGetTemperatureThreshold>(library, "nvmlDeviceGetTemperatureThreshold");
  // Only these four are required: without init and shutdown no session can start or end, and
  // without count and handle there is no GPU to read. The others may be null and only leave
  // members empty.
  const bool usable = functions.init != nullptr && functions.shutdown != nullptr &&
                      functions.get_count != nullptr && functions.get_handle != nullptr;
  // When a required function is missing, the && stops before init is called, so nothing needs
  // shutting down; the handle is closed here because no session will own it.
  if (!usable || !answered(functions.init())) {
    ::dlclose(library);
    return nullptr;
  }
  return std::unique_ptr<NvmlSession>(new NvmlSession(library, functions));
}

NvmlSession::~NvmlSession() {
  // A destructor cannot report the shutdown result, and the library is unloaded either way.
  static_cast<void>(functions_.shutdown());
  ::dlclose(library_);
}

std::vector<GpuReading> NvmlSession::read_gpus() const {
  unsigned int count = 0;
  // A failed count gives no NVIDIA GPUs, not an error; the sample then holds only the DRM cards.
  if (!answered(functions_.get_count(&count))) return {};
  std::vector<GpuReading> gpus;
  gpus.reserve(count);
  for (unsigned int index = 0; index < count; ++index) gpus.push_back(read_gpu(index));
  return gpus;
}

GpuReading NvmlSession::read_gpu(unsigned int index) const {
  GpuReading gpu;
  gpu.vendor = GpuVendor::kNvidia;
  nvml::Device device = nullptr;
  // A GPU the library counts but will not hand out (lost from the bus, no permission) is still listed.
  if (!answered(functions_.get_handle(index, &device))) return gpu;

  const auto& f = functions_;
  // Zero-filled so that a name shorter than the buffer is terminated.
  char name[nvml::kDeviceNameBufferSize] = {};
  if (f.get_name != nullptr && answered(f.get_name(device, name, sizeof name))) {
    // Writes a terminator in the last byte in case the library filled the whole buffer. An empty
    // name leaves gpu.name empty rather than "".
    name[sizeof name - 1] = '\0';
    if (name[0] != '\0') gpu.name = utf8::to_valid(std::string_view(name));
  }
  nvml::Memory memory{};
  if (f.get_memory != nullptr && answered(f.get_memory(device, &memory))) {
    gpu.vram_used_bytes = memory.used;
    gpu.vram_total_bytes = memory.total;
  }
  nvml::Utilization utilization{};
  // A GPU figure above 100 is not a percent and is dropped.
  if (f.get_utilization != nullptr && answered(f.get_utilization(device, &utilization)) &&
      utilization.gpu <= 100)
    gpu.utilization_percent = utilization.gpu;
  unsigned int celsius = 0;
  if (f.get_temperature != nullptr && answered(f.get_temperature(device, nvml::kTemperatureGpu, &celsius)))
    gpu.temperature_c = celsius;
  unsigned int milliwatts = 0;
  // NVML reports milliwatts: 215500 becomes 215.5 W.
  if (f.get_power != nullptr && answered(f.get_power(device, &milliwatts))) gpu.power_w = milliwatts / 1000.0;
  unsigned int slowdown = 0;
  if (f.get_threshold != nullptr &&
      answered(f.get_threshold(device, nvml::kTemperatureThresholdSlowdown, &slowdown)))
    gpu.slowdown_temperature_c = slowdown;
  return gpu;
}

}  // namespace orvane::telemetry
