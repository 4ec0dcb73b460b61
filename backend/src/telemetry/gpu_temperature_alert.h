#pragma once

#include <string>

#include "core/app_services.h"
#include "core/json.h"
#include "core/result.h"

// A GPU that reached the temperature at which it slows itself down while a node runs: the record the page
// sends (it decides when, once per crossing) and the desktop notice it becomes.
namespace orvane::telemetry {

struct GpuTemperatureAlert {
  std::string gpu_name;
  double temperature_c = 0;
  double threshold_c = 0;
};

// Any thread. The "alert" argument: {"gpuName", "temperatureC", "thresholdC"}, the numbers finite.
Result<GpuTemperatureAlert> decode_gpu_temperature_alert(const Json& value);

// Any thread. The notice in the current language, shown whether or not the user looks at the window.
DesktopNotice gpu_temperature_notice(const GpuTemperatureAlert& alert);

}  // namespace orvane::telemetry
