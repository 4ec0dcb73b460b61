#pragma once

// The status icon in the desktop's tray, seen from the commands: what the page tells it and asks it.
namespace orvane {

// What the node does, as the page names it for the status icon.
enum class NodeActivity { kIdle, kConnecting, kWaiting, kProcessing, kCrashed };

class StatusTray {
 public:
  virtual ~StatusTray() = default;
  // Main thread. Shows what the node does on the status icon.
  virtual void show_activity(NodeActivity activity) = 0;
  // Main thread. Whether the desktop has a tray that shows status icons now.
  virtual bool tray_available() const = 0;
  // Main thread. While on and a tray exists, closing the window hides it and the app goes on running.
  virtual void set_keep_in_tray(bool keep) = 0;
};

}  // namespace orvane
