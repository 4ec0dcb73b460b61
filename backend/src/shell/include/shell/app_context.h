#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "shell/assets.h"

namespace orvane::shell {

// Everything the window shell knows about this application, fixed at build time.
struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1240;
  int height = 960;
  int min_width = 800;
  int min_height = 600;
};

struct WindowIcon {
  const unsigned char* rgba = nullptr;  // width * height * 4 bytes, or null when the build has no icon
  int width = 0;
  int height = 0;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string app_identifier;
  WindowConfig window;
  std::string page_url;        // what the window loads first
  std::string scheme;          // the private scheme the packaged page is served on
  std::string dev_server_url;  // empty unless this build loads the development server
  std::span<const EmbeddedAsset> assets;
  WindowIcon icon;
};

// Any thread; start-up builds it once, on its large-stack thread.
AppContext build_app_context();

}  // namespace orvane::shell
