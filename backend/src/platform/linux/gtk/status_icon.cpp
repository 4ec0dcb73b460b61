// The status icon as a StatusNotifierItem through libayatana-appindicator, with its menu exported over
// com.canonical.dbusmenu. Whether a tray shows it is learnt from the session bus: the
// org.kde.StatusNotifierWatcher name and its IsStatusNotifierHostRegistered property, read without waiting.
#include "shell/status_icon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "core/product_name.h"
#include "core/thread_rule.h"
#include "core/translation.h"
#include "gtk_signals.h"
#include "platform/linux/glib_handle.h"

namespace orvane::shell {
namespace {

using platform::connect_signal;
using platform::GObjectHandle;
namespace signals = platform::signals;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The icon shown beside the app's while the node has crashed.
constexpr const char* kAttentionIcon = "dialog-warning";

const char* activity_text(NodeActivity activity) {
  switch (activity) {
    case NodeActivity::kIdle:
      return tr("Idle");
    case NodeActivity::kConnecting:
      return tr("Connecting");
    case NodeActivity::kWaiting:
      return tr("Waiting for orders");
    case NodeActivity::kProcessing:
      return tr("Serving");
    case NodeActivity::kCrashed:
      return tr("Crashed");
  }
  return "";
}

class AyatanaStatusIcon final : public StatusIcon {
 public:
  AyatanaStatusIcon(const std::string& app_id, StatusIconActions actions);
  ~AyatanaStatusIcon() override;
  AyatanaStatusIcon(const AyatanaStatusIcon&) = delete;
  AyatanaStatusIcon& operator=(const AyatanaStatusIcon&) = delete;

  void show_activity(NodeActivity activity) override;
  bool tray_available() const override;
  void retranslate() override;

 private:
  // One menu item: its English text (translated when drawn) and what it does.
  struct MenuEntry {
    const char* label;
    std::function<void()> StatusIconActions::*action;
    GtkWidget* item = nullptr;  // belongs to the menu
  };
  // What the asynchronous D-Bus callbacks hold: empty once the icon is gone.
  using Link = std::weak_ptr<AyatanaStatusIcon*>;

  void draw();
  void set_tray(bool available);
  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_host_property(GObject* bus, GAsyncResult* result, gpointer link);
  static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant*, gpointer self);

  OwnerThread main_thread_;
  std::string app_id_;  // also the name of the app's installed icon image
  StatusIconActions actions_;
  std::shared_ptr<AyatanaStatusIcon*> self_;
  std::array<MenuEntry, 4> entries_{{
      {tr_noop("Show the window"), &StatusIconActions::show_window},
      {tr_noop("Start"), &StatusIconActions::start},
      {tr_noop("Stop"), &StatusIconActions::stop},
      {tr_noop("Quit"), &StatusIconActions::quit},
  }};
  GObjectHandle<GtkWidget> menu_;
  GObjectHandle<AppIndicator> indicator_;
  NodeActivity activity_ = NodeActivity::kIdle;
  guint watch_ = 0;
  GObjectHandle<GDBusConnection> bus_;  // while the watcher is there
  guint host_subscription_ = 0;
  GObjectHandle<GCancellable> cancellable_;
  bool tray_available_ = false;
};

AyatanaStatusIcon::AyatanaStatusIcon(const std::string& app_id, StatusIconActions actions)
    : app_id_(app_id),
      actions_(std::move(actions)),
      self_(std::make_shared<AyatanaStatusIcon*>(this)),
      cancellable_(g_cancellable_new()) {
  menu_ = GObjectHandle<GtkWidget>(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (auto& entry : entries_) {
    entry.item = gtk_menu_item_new_with_label(tr(entry.label));
    connect_signal(
        GTK_MENU_ITEM(entry.item), signals::kMenuItemActivate,
        [](GtkMenuItem* item, AyatanaStatusIcon* self) {
          self->main_thread_.check("AyatanaStatusIcon: a menu item's activation");
          for (const auto& entry : self->entries_) {
            if (entry.item != GTK_WIDGET(item)) continue;
            const auto& action = self->actions_.*entry.action;
            if (action) action();
          }
        },
        this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry.item);
  }
  gtk_widget_show_all(menu_.get());

  indicator_ = GObjectHandle<AppIndicator>(
      app_indicator_new(app_id.c_str(), app_id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_.get()));
  draw();

  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

AyatanaStatusIcon::~AyatanaStatusIcon() {
  main_thread_.check("AyatanaStatusIcon::~AyatanaStatusIcon");
  self_.reset();
  g_cancellable_cancel(cancellable_.get());
  // No callback runs once the watch is gone.
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (host_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), host_subscription_);
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
  // The exported menu may outlive the icon: its items no longer reach it.
  for (const auto& entry : entries_) g_signal_handlers_disconnect_by_data(entry.item, this);
}

void AyatanaStatusIcon::draw() {
  const char* state = activity_text(activity_);
  const std::string title = std::string(tr(kProductNameText)) + " · " + state;
  AppIndicator* indicator = indicator_.get();
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_label(indicator, state, nullptr);
  app_indicator_set_icon_full(indicator, app_id_.c_str(), state);
  app_indicator_set_attention_icon_full(indicator, kAttentionIcon, state);
  app_indicator_set_status(indicator, activity_ == NodeActivity::kCrashed ? APP_INDICATOR_STATUS_ATTENTION
                                                                          : APP_INDICATOR_STATUS_ACTIVE);
  // Start where nothing runs; stop while the node runs and serves nobody (as the page's toolbar has it).
  const bool stopped = activity_ == NodeActivity::kIdle || activity_ == NodeActivity::kCrashed;
  const bool stoppable = activity_ == NodeActivity::kConnecting || activity_ == NodeActivity::kWaiting;
  gtk_widget_set_sensitive(entries_[1].item, stopped ? TRUE : FALSE);
  gtk_widget_set_sensitive(entries_[2].item, stoppable ? TRUE : FALSE);
}

void AyatanaStatusIcon::show_activity(NodeActivity activity) {
  main_thread_.check("AyatanaStatusIcon::show_activity");
  if (activity == activity_) return;
  activity_ = activity;
  draw();
}

bool AyatanaStatusIcon::tray_available() const {
  main_thread_.check("AyatanaStatusIcon::tray_available");
  return tray_available_;
}

void AyatanaStatusIcon::retranslate() {
  main_thread_.check("AyatanaStatusIcon::retranslate");
  for (const auto& entry : entries_) gtk_menu_item_set_label(GTK_MENU_ITEM(entry.item), tr(entry.label));
  draw();
}

void AyatanaStatusIcon::set_tray(bool available) {
  if (available == tray_available_) return;
  tray_available_ = available;
  if (actions_.tray_changed) actions_.tray_changed(available);
}

void AyatanaStatusIcon::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                            gpointer data) {
  auto* self = static_cast<AyatanaStatusIcon*>(data);
  self->main_thread_.check("AyatanaStatusIcon: the watcher appeared");
  if (self->host_subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(self->bus_.get(), self->host_subscription_);
  self->bus_ = platform::retain(bus);
  self->host_subscription_ = g_dbus_connection_signal_subscribe(
      bus, owner, kWatcherName, "StatusNotifierHostRegistered", kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, self, nullptr);
  g_dbus_connection_call(bus, owner, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_.get(),
                         on_host_property, new Link(self->self_));
}

void AyatanaStatusIcon::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<AyatanaStatusIcon*>(data);
  self->main_thread_.check("AyatanaStatusIcon: the watcher vanished");
  if (self->host_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(self->bus_.get(), self->host_subscription_);
    self->host_subscription_ = 0;
  }
  self->bus_.reset();
  self->set_tray(false);
}

void AyatanaStatusIcon::on_host_property(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Link> link(static_cast<Link*>(data));
  GError* raw_error = nullptr;
  platform::VariantHandle answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  platform::ErrorHandle error(raw_error);
  auto self = link->lock();
  if (!self) return;
  (*self)->main_thread_.check("AyatanaStatusIcon: the watcher's answer");
  if (!answer) return;  // a watcher that cannot say counts as no tray until a host registers
  GVariant* raw_value = nullptr;
  g_variant_get(answer.get(), "(v)", &raw_value);
  platform::VariantHandle value(raw_value);
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
    (*self)->set_tray(g_variant_get_boolean(value.get()) != FALSE);
}

void AyatanaStatusIcon::on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar*, GVariant*, gpointer data) {
  auto* self = static_cast<AyatanaStatusIcon*>(data);
  self->main_thread_.check("AyatanaStatusIcon: a tray registered");
  self->set_tray(true);
}

}  // namespace

std::unique_ptr<StatusIcon> create_status_icon(const std::string& app_id, StatusIconActions actions) {
  return std::make_unique<AyatanaStatusIcon>(app_id, std::move(actions));
}

}  // namespace orvane::shell
