// Compiled twice (backend/CMakeLists.txt): ORVANE_DEVELOPMENT_BUILD=1 with ORVANE_DEV_DIR for development
// executables, =0 for release ones, which then contain no trace of the switches below.
#include "core/build_variant.h"

#include <sys/stat.h>

#include <cstdlib>

namespace orvane {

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

}  // namespace build_variant

#else

const bool kDevelopmentChecks = false;

namespace build_variant {

std::optional<std::filesystem::path> development_agent() { return std::nullopt; }

std::optional<std::filesystem::path> development_dir() { return std::nullopt; }

}  // namespace build_variant

#endif

}  // namespace orvane
