#include "desktop_notifier.h"

#include <cstdio>
#include <utility>

#include "core/translation.h"

namespace orvane::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a click on the notification itself invokes.
constexpr const char* kDefaultAction = "default";
constexpr guchar kNormalUrgency = 1;

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::string app_id, std::function<void()> on_activate)
    : app_name_(std::move(app_name)),
      app_id_(std::move(app_id)),
      on_activate_(std::move(on_activate)),
      self_(std::make_shared<DesktopNotifier*>(this)),
      cancellable_(g_cancellable_new()) {}

DesktopNotifier::~DesktopNotifier() {
  main_thread_.check("DesktopNotifier::~DesktopNotifier");
  // Callbacks still to come find their link empty.
  self_.reset();
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && action_subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
}

void DesktopNotifier::show(const std::string& title, const std::string& body) {
  main_thread_.check("DesktopNotifier::show");
  waiting_ = Notice{title, body};
  if (!bus_) {
    if (connecting_) return;
    connecting_ = true;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, new Link(self_));
    return;
  }
  send_waiting();
}

void DesktopNotifier::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Link> link(static_cast<Link*>(data));
  GError* raw_error = nullptr;
  GObjectHandle<GDBusConnection> bus(g_bus_get_finish(result, &raw_error));
  ErrorHandle error(raw_error);
  auto self = link->lock();
  if (!self) return;
  DesktopNotifier& notifier = **self;
  notifier.main_thread_.check("DesktopNotifier::on_bus");
  notifier.connecting_ = false;
  if (!bus) {
    notifier.report_failure(error.get());
    notifier.waiting_.reset();
    return;
  }
  notifier.bus_ = std::move(bus);
  // Activation comes as a signal; the sender is not matched by name, the notice's id tells ours apart.
  notifier.action_subscription_ = g_dbus_connection_signal_subscribe(
      notifier.bus_.get(), nullptr, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_action_invoked, new Link(notifier.self_), [](gpointer data) { delete static_cast<Link*>(data); });
  notifier.send_waiting();
}

void DesktopNotifier::send_waiting() {
  if (call_out_ || !waiting_) return;
  Notice notice = std::move(*waiting_);
  waiting_.reset();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", tr("Open"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id_.c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kNormalUrgency));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), shown_id_, app_id_.c_str(),
                                       notice.title.c_str(), notice.body.c_str(), &actions, &hints, -1);
  call_out_ = true;
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_notified, new Link(self_));
}

void DesktopNotifier::on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Link> link(static_cast<Link*>(data));
  GError* raw_error = nullptr;
  GVariant* raw_reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  ErrorHandle error(raw_error);
  auto self = link->lock();
  if (!self) {
    if (raw_reply != nullptr) g_variant_unref(raw_reply);
    return;
  }
  DesktopNotifier& notifier = **self;
  notifier.main_thread_.check("DesktopNotifier::on_notified");
  notifier.call_out_ = false;
  if (raw_reply != nullptr) {
    guint32 id = 0;
    g_variant_get(raw_reply, "(u)", &id);
    g_variant_unref(raw_reply);
    notifier.shown_id_ = id;
  } else {
    notifier.report_failure(error.get());
  }
  notifier.send_waiting();
}

void DesktopNotifier::on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant* parameters, gpointer data) {
  auto self = static_cast<Link*>(data)->lock();
  if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  DesktopNotifier& notifier = **self;
  notifier.main_thread_.check("DesktopNotifier::on_action_invoked");
  if (id == 0 || id != notifier.shown_id_ || g_strcmp0(action, kDefaultAction) != 0) return;
  if (notifier.on_activate_) notifier.on_activate_();
}

void DesktopNotifier::report_failure(const GError* error) {
  if (reported_failure_) return;
  reported_failure_ = true;
  std::string line = std::string("desktop notification failed: ") +
                     (error != nullptr ? error->message : "unknown error") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvane::platform
