// Paths on Linux: the XDG data directory, the resource directory of an installed or a development build,
// and the running executable's directory.
#include <filesystem>
#include <string>
#include <system_error>

#include "base_dirs.h"
#include "core/build_variant.h"
#include "orvane/build_settings.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace orvane::platform {
namespace {

class XdgPathService final : public PathService {
 public:
  Result<fs::path> app_data_dir() const override {
    if (auto data_home = xdg_data_home()) return *data_home / std::string(build_settings::kAppIdentifier);
    return make_error("unable to determine the application data directory: HOME is not set");
  }

  Result<fs::path> app_config_dir() const override {
    if (auto config_home = xdg_config_home())
      return *config_home / std::string(build_settings::kAppIdentifier);
    return make_error("unable to determine the application configuration directory: HOME is not set");
  }

  // An installed build keeps its resources in <prefix>/lib/orvane beside <prefix>/bin; a build run from
  // its build tree has them next to the executable.
  std::optional<fs::path> resource_dir() const override {
    auto exe = executable_dir();
    if (!exe) return std::nullopt;
    if (exe->filename() == "bin") {
      fs::path installed = exe->parent_path() / "lib" / "orvane";
      std::error_code ec;
      if (fs::is_directory(installed, ec)) return installed;
    }
    return exe;
  }

  std::optional<fs::path> executable_dir() const override {
    auto exe = running_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
  }

  std::optional<fs::path> development_dir() const override { return build_variant::development_dir(); }
};

}  // namespace

std::unique_ptr<PathService> create_path_service() { return std::make_unique<XdgPathService>(); }

}  // namespace orvane::platform
