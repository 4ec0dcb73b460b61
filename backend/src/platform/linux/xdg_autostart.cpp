// Launch at login on Linux: the XDG autostart entry $XDG_CONFIG_HOME/autostart/<app id>.desktop. Ours
// carries the marker key below and starts the running executable; it is written whole (temporary file,
// then rename) and read with GLib's key-file parser.
#include <glib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base_dirs.h"
#include "core/os_error.h"
#include "desktop_exec.h"
#include "orvane/build_settings.h"
#include "platform/linux/glib_handle.h"
#include "platform/login_item.h"

namespace fs = std::filesystem;

namespace orvane::platform {
namespace {

using KeyFileHandle = GlibHandle<GKeyFile, g_key_file_unref>;

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
constexpr const char* kMarkerKey = "X-Quenra-Orvane";
constexpr const char* kEnglishName = "Quenra Token Desktop";

struct EntryState {
  bool exists = false;
  bool marked = false;  // written by this app
  bool active = false;  // marked, not switched off, and starting this executable
};

std::string key_text(GKeyFile* file, const char* key) {
  GFreeHandle<gchar> value(g_key_file_get_string(file, kGroup, key, nullptr));
  return value ? std::string(value.get()) : std::string();
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

class XdgAutostart final : public LoginItem {
 public:
  Result<bool> enabled() const override {
    auto path = entry_path();
    if (!path) return make_error(path.error());
    auto state = read_entry(*path);
    if (!state) return make_error(state.error());
    return state->active;
  }

  Result<bool> set_enabled(bool enabled) const override {
    auto path = entry_path();
    if (!path) return make_error(path.error());
    auto state = read_entry(*path);
    if (!state) return make_error(state.error());
    if (state->exists && !state->marked) {
      // Someone else's entry under our name (a copy made by hand, say): leave it as it is.
      if (enabled) return make_error("the autostart entry was not written by this app: " + path->string());
      return false;
    }
    if (enabled) {
      auto written = write_entry(*path);
      if (!written) return make_error(written.error());
    } else if (state->exists) {
      std::error_code ec;
      fs::remove(*path, ec);
      if (ec) return make_error(os_error_text(ec.value()));
    }
    return this->enabled();
  }

 private:
  static Result<fs::path> entry_path() {
    auto config = xdg_config_home();
    if (!config) return make_error("unable to determine the configuration directory: HOME is not set");
    return *config / "autostart" / (std::string(build_settings::kAppIdentifier) + ".desktop");
  }

  static Result<EntryState> read_entry(const fs::path& path) {
    EntryState state;
    KeyFileHandle file(g_key_file_new());
    GError* raw_error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &raw_error)) {
      ErrorHandle error(raw_error);
      if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT) ||
          g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOTDIR))
        return state;
      state.exists = true;
      // A file that is not a key file is not ours; one that cannot be read is an error.
      if (error.get()->domain == G_KEY_FILE_ERROR) return state;
      return make_error(error.get()->message);
    }
    state.exists = true;
    state.marked = key_text(file.get(), kMarkerKey) == "true";
    if (!state.marked) return state;
    const bool hidden = key_text(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN) == "true";
    const bool switched_off = key_text(file.get(), "X-GNOME-Autostart-enabled") == "false";
    auto program = desktop_exec_program(key_text(file.get(), G_KEY_FILE_DESKTOP_KEY_EXEC));
    auto self = running_executable();
    state.active = !hidden && !switched_off && program && self && same_file(*program, *self);
    return state;
  }

  static Result<void> write_entry(const fs::path& path) {
    auto self = running_executable();
    if (!self) return make_error("unable to determine the running executable");
    KeyFileHandle file(g_key_file_new());
    const std::string product(build_settings::kProductName);
    const std::string id(build_settings::kAppIdentifier);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, kEnglishName);
    g_key_file_set_locale_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "zh_CN", product.c_str());
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, desktop_exec_quote(*self).c_str());
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_ICON, id.c_str());
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
    g_key_file_set_boolean(file.get(), kGroup, kMarkerKey, TRUE);
    gsize length = 0;
    GFreeHandle<gchar> text(g_key_file_to_data(file.get(), &length, nullptr));

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error(os_error_text(ec.value()));
    GError* raw_error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), text.get(), static_cast<gssize>(length),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &raw_error)) {
      ErrorHandle error(raw_error);
      return make_error(error.get()->message);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<LoginItem> create_login_item() { return std::make_unique<XdgAutostart>(); }

}  // namespace orvane::platform
