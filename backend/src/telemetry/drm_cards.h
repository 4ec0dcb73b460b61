#pragma once

#include <filesystem>
#include <vector>

#include "telemetry/gpu_snapshot.h"

namespace orvane::telemetry {

// Any thread. The AMD and Intel GPUs the kernel's DRM lists as <sysfs_root>/class/drm/card<N>, in card order;
// connectors (card0-DP-1) and render nodes are not cards. NVIDIA's cards are left to NVML, and other
// vendors' (a virtual machine's display adapter) are no GPU to watch.
std::vector<GpuReading> read_drm_gpus(const std::filesystem::path& sysfs_root);

}  // namespace orvane::telemetry
