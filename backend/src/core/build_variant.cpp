// Compiled twice (backend/CMakeLists.txt): ORVANE_DEVELOPMENT_BUILD=1 with ORVANE_DEV_DIR for development
// executables, =0 for release ones, which then contain no trace of the switches below.
#include "core/build_variant.h"

#include <sys/stat.h>

#include <cstdlib>

namespace orvane {
namespace {

constexpr const char* kSysfsRoot = "/sys";
constexpr const char* kNvmlLibrary = "libnvidia-ml.so.1";

}  // namespace

#if ORVANE_DEVELOPMENT_BUILD

const bool kDevelopmentChecks = true;

namespace build_variant {

std::optional<std::filesystem::path> development_agent() {
  const char* value = std::getenv("ORVANE_DEV_AGENT");
  if (value == nullptr || *value == '\0') return std::nullopt;
  // Metadata lookup that follows symbolic links; a file or a directory alike counts.
  struct stat info;
  if (::stat(value, &info) != 0) return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> development_dir() {
  constexpr const char* dir = ORVANE_DEV_DIR;
  if (*dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

namespace {

// The variable's value, or `fallback` when it is unset or empty.
std::string variable_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::filesystem::path sysfs_root() { return variable_or("ORVANE_SYSFS_ROOT", kSysfsRoot); }

std::string nvml_library() { return variable_or("ORVANE_NVML_LIBRARY", kNvmlLibrary); }

}  // namespace build_variant

#else

const bool kDevelopmentChecks = false;

namespace build_variant {

std::optional<std::filesystem::path> development_agent() { return std::nullopt; }

std::optional<std::filesystem::path> development_dir() { return std::nullopt; }

std::filesystem::path sysfs_root() { return kSysfsRoot; }

std::string nvml_library() { return kNvmlLibrary; }

}  // namespace build_variant

#endif

}  // namespace orvane
