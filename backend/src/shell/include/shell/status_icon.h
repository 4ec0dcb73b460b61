#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/status_tray.h"

// The app's icon in the desktop's tray: what the node does, and a menu to show the window, start, stop and
// quit. Each backend (StatusNotifierItem on Linux under platform/linux/gtk/) implements it and
// create_status_icon; the window shell owns it.
namespace orvane::shell {

// The page's channel for what the icon's menu asks of it and for the tray coming or going.
inline constexpr std::string_view kStatusIconEventName = "status-icon-event";

// What the icon's menu items do; each runs on the main thread.
struct StatusIconActions {
  std::function<void()> show_window;
  std::function<void()> start;
  std::function<void()> stop;
  std::function<void()> quit;
  // The desktop's tray came or went.
  std::function<void(bool available)> tray_changed;
};

class StatusIcon {
 public:
  virtual ~StatusIcon() = default;
  // Main thread. Shows what the node does (icon, title, label).
  virtual void show_activity(NodeActivity activity) = 0;
  // Main thread. Whether the desktop has a tray that shows the icon now.
  virtual bool tray_available() const = 0;
  // Main thread. Draws the menu and the texts again in the current language.
  virtual void retranslate() = 0;
};

// Main thread, after the toolkit is up; its methods check that they run on this thread. `app_id` names the
// icon and the app's installed icon image.
std::unique_ptr<StatusIcon> create_status_icon(const std::string& app_id, StatusIconActions actions);

}  // namespace orvane::shell
