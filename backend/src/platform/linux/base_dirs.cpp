#include "base_dirs.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace orvane::platform {
namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> base_dir(const char* variable, const fs::path& below_home) {
  if (auto dir = absolute_env(variable)) return dir;
  if (auto home = absolute_env("HOME")) return *home / below_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> xdg_data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> xdg_config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace orvane::platform
