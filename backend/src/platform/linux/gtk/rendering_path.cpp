#include "rendering_path.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orvane::platform {

RenderingPath detect_rendering_path() {
  RenderingPath path;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) {
      path.gpu = true;
      break;
    }
  }
  return path;
}

void apply_rendering_path(const RenderingPath& path, WebKitSettings* settings) {
  if (!path.gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace orvane::platform
