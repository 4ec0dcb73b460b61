#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/thread_rule.h"
#include "platform/linux/glib_handle.h"

namespace orvane::platform {

// Desktop notifications over org.freedesktop.Notifications on the session bus. Each notice replaces the one
// before it, so a run of crashes leaves one notification, not a pile. Nothing here waits for the service:
// the calls are asynchronous, so a service that is slow or never answers cannot hold up the main loop. One
// call is out at a time; a notice given meanwhile waits for its answer (it needs the id to replace), and a
// later one takes the place of one still waiting. Its main thread is the one that creates it; its methods and
// callbacks check that they run there.
class DesktopNotifier {
 public:
  // Main thread. `on_activate` runs on the main thread when the user activates a notification.
  DesktopNotifier(std::string app_name, std::string app_id, std::function<void()> on_activate);
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;
  // Main thread.
  ~DesktopNotifier();

  // Main thread, never waits. Best effort: a desktop without a notification service shows nothing, and the
  // first failure is written to standard error.
  void show(const std::string& title, const std::string& body);

 private:
  struct Notice {
    std::string title;
    std::string body;
  };
  // What the asynchronous callbacks hold: empty once the notifier is gone.
  using Link = std::weak_ptr<DesktopNotifier*>;

  void send_waiting();
  void report_failure(const GError* error);
  static void on_bus(GObject*, GAsyncResult* result, gpointer link);
  static void on_notified(GObject* bus, GAsyncResult* result, gpointer link);
  static void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer link);

  OwnerThread main_thread_;
  std::string app_name_;
  std::string app_id_;
  std::function<void()> on_activate_;
  std::shared_ptr<DesktopNotifier*> self_;
  GObjectHandle<GCancellable> cancellable_;
  GObjectHandle<GDBusConnection> bus_;
  guint action_subscription_ = 0;
  bool connecting_ = false;
  bool call_out_ = false;
  std::optional<Notice> waiting_;
  std::uint32_t shown_id_ = 0;  // the service's id of the last notice it took; 0 before the first
  bool reported_failure_ = false;
};

}  // namespace orvane::platform
