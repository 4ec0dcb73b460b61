// The folder of the persistent agent log, for the page to show and open.
#include "log_folder.h"

#include <filesystem>
#include <system_error>

#include "agent_log.h"
#include "core/os_error.h"
#include "launch.h"

namespace orvane::agent {

namespace fs = std::filesystem;

namespace {

Result<fs::path> log_folder_path(const AppServices& app) {
  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  std::error_code ec;
  fs::path folder = fs::absolute(agent_log_folder(*data_dir), ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return folder;
}

}  // namespace

Result<Json> provider_log_folder(const AppServices& app) {
  auto folder = log_folder_path(app);
  if (!folder) return make_error(folder.error());
  return Json(folder->string());
}

Result<void> provider_open_log_folder(const AppServices& app, const UrlOpener& opener) {
  auto folder = log_folder_path(app);
  if (!folder) return make_error(folder.error());
  // Before the first run there is no file yet; an empty folder still opens.
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return opener.open(folder->string());
}

}  // namespace orvane::agent
