#pragma once

#include <string>

#include "core/result.h"

// A port: the platform layer implements it (platform::create_url_opener).
namespace orvane {

// Hands a URL to the desktop's default browser (`xdg-open` on Linux, `open` on macOS).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Any thread. Starts the opener and returns without waiting for the browser; fails with the operating
  // system's error text when the opener cannot be started. Which URLs may be opened is the caller's rule.
  virtual Result<void> open(const std::string& url) const = 0;
};

}  // namespace orvane
