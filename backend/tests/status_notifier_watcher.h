// Test support for the status icon: a private session bus, a StatusNotifierWatcher of the test's own on it
// (as a desktop's tray would run one), and a client that reads a registered item and its menu.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_handle.h"
#include "window_support.h"

namespace orvane::testing {

// A dbus-daemon of the test's own, with its address.
class PrivateSessionBus {
 public:
  // Writes a session bus configuration that listens on a socket file in dir and lets any
  // connection send, eavesdrop and own any name. It then starts dbus-daemon on that configuration
  // in the foreground and waits for the socket file, so a constructed object always has a bus to
  // connect to.
  explicit PrivateSessionBus(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (dir_ / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    address_ = "unix:path=" + (dir_ / "bus").string();
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                 "--nofork", "--nopidfile"},
        std::map<std::string, std::string>{}, dir_ / "bus.out", dir_ / "bus.err");
    // The socket file exists only once the daemon listens. Polling every 50 ms for at most 300
    // rounds allows about 15 s before the constructor gives up.
    for (int i = 0; i < 300 && !fs::exists(dir_ / "bus"); ++i) std::this_thread::sleep_for(50ms);
    if (!fs::exists(dir_ / "bus")) throw std::runtime_error("the private session bus did not start");
  }

  const std::string& address() const { return address_; }

  // A new connection of this thread's to the bus.
  platform::GObjectHandle<GDBusConnection> connect() const {
    GError* error = nullptr;
    // Authenticating as a client and acting as a message bus connection gives the connection a
    // unique name and lets it call bus methods such as RequestName.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The error is handed to its owning handle before the check, so it is released on both paths;
    // the message below is read while the handle still holds it.
    platform::ErrorHandle owned_error(error);
    if (bus == nullptr)
      throw std::runtime_error(std::string("cannot reach the private bus: ") + error->message);
    return platform::GObjectHandle<GDBusConnection>(bus);
  }

 private:
  fs::path dir_;
  std::string address_;
  std::unique_ptr<Child> daemon_;
};

// org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, with a host registered, on a thread of its own
// with its own main context. It records the items that register ("busname/object/path").
class StatusNotifierWatcher {
 public:
  // Starts the serving thread and blocks until serve reports either readiness or a failure. A
  // constructor that throws runs no destructor, so stop is called here to join the thread; a
  // joinable std::thread left to its destructor would call std::terminate.
  explicit StatusNotifierWatcher(const PrivateSessionBus& bus) {
    // The bus reference is used only to connect, which happens before serve signals readiness, so
    // the bus need only live through this constructor.
    thread_ = std::thread([this, &bus] { serve(bus); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_ || !failure_.empty(); });
    if (!failure_.empty()) {
      // The mutex is released before joining the thread.
      lock.unlock();
      stop();
      throw std::runtime_error(failure_);
    }
  }
  ~StatusNotifierWatcher() { stop(); }
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  // Waits up to 30 s for an item to register; empty when none did.
  std::string wait_for_item() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [this] { return !items_.empty(); });
    return items_.empty() ? std::string() : items_.front();
  }

 private:
  // Declares the interface that on_method and on_property serve. Of the three signals, only
  // StatusNotifierItemRegistered is ever emitted here.
  static constexpr const char* kIntrospection =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";

  // Runs on the watcher thread with a fresh main context pushed as the thread default. The
  // connection and the object registration are made under that context, so their callbacks are
  // dispatched by this thread's loop. The object is registered before the well-known name is
  // requested, so a caller that finds the name also finds the object. loop_ is assigned before
  // ready_ is set, which lets stop use it once the constructor returns.
  void serve(const PrivateSessionBus& bus) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    try {
      auto connection = bus.connect();
      GError* error = nullptr;
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
      // The vtable has a method handler and a property getter only. A property set is not handled.
      static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
      const guint object = g_dbus_connection_register_object(
          connection.get(), "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, &error);
      g_dbus_node_info_unref(info);
      if (object == 0) throw std::runtime_error(error->message);
      platform::VariantHandle owned(g_dbus_connection_call_sync(
          connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
      if (!owned) throw std::runtime_error(error->message);
      {
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      changed_.notify_all();
      // Runs until the idle source queued by stop quits it. The object is then unregistered, and
      // the connection handle is released when the try block ends.
      g_main_loop_run(loop_);
      g_dbus_connection_unregister_object(connection.get(), object);
    } catch (const std::exception& failed) {
      std::lock_guard lock(mutex_);
      failure_ = std::string("the status notifier watcher did not start: ") + failed.what();
      changed_.notify_all();
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop_);
    g_main_context_unref(context);
  }

  void stop() {
    // A second call finds the thread already joined and returns.
    if (!thread_.joinable()) return;
    // After a failure the loop never ran and the thread ends by itself, so nothing is queued.
    if (failure_.empty()) {
      // Queued on the watcher's own context: it quits the loop even if the loop has not begun to run.
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      // Attaching to the loop's own context makes the callback run on the watcher thread, not on
      // the caller's. After attaching, the context holds its own reference, so this one is
      // dropped.
      g_source_attach(quit, g_main_loop_get_context(loop_));
      g_source_unref(quit);
    }
    thread_.join();
  }

  // Runs on the watcher thread. Both declared methods take one string, borrowed here without
  // copying. Only RegisterStatusNotifierItem records anything, and a repeated registration is
  // recorded again. For example, sender ":1.5" with "/StatusNotifierItem" gives
  // ":1.5/StatusNotifierItem", and "org.x" gives "org.x/StatusNotifierItem".
  static void on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      // An item names itself by its object path (on the caller's connection) or by a bus name.
      const std::string item =
          service[0] == '/' ? std::string(sender) + service : std::string(service) + "/StatusNotifierItem";
      {
        std::lock_guard lock(self->mutex_);
        self->items_.push_back(item);
      }
      // Waiters are notified after the lock is released.
      self->changed_.notify_all();
      g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()),
                                    nullptr);
    }
    // Both methods answer with no return values.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Answers the two fixed properties directly. Any other name gets the list of recorded items,
  // copied under the lock.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    const std::string name = property;
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex_);
    for (const auto& item : self->items_) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;  // the watcher thread's; set before ready_
  // Guards ready_, failure_ and items_; changed_ is notified after each change to them.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::string failure_;
  std::vector<std::string> items_;
};

// A registered item ("busname/object/path") read over the bus the way a tray reads it.
class StatusItemClient {
 public:
  // Splits the item at its first slash, so ":1.5/StatusNotifierItem" becomes service ":1.5" and
  // path "/StatusNotifierItem". Without a slash, substr(npos) throws std::out_of_range.
  StatusItemClient(const PrivateSessionBus& bus, const std::string& item) : bus_(bus.connect()) {
    const auto slash = item.find('/');
    service_ = item.substr(0, slash);
    path_ = item.substr(slash);
  }

  // A property of org.kde.StatusNotifierItem, as text (object paths and strings).
  std::string property(const char* name) {
    platform::VariantHandle value(call(path_, "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)"));
    GVariant* raw = nullptr;
    g_variant_get(value.get(), "(v)", &raw);
    platform::VariantHandle inner(raw);
    return g_variant_get_string(inner.get(), nullptr);
  }

  // Defaults apply when the menu omits a property: no label, and enabled.
  struct MenuItem {
    int id = 0;
    std::string label;
    bool enabled = true;
  };

  // The top level of the item's menu over com.canonical.dbusmenu.
  std::vector<MenuItem> menu() {
    const gchar* all_properties[] = {nullptr};
    platform::VariantHandle layout(call(property("Menu"), "com.canonical.dbusmenu", "GetLayout",
                                        g_variant_new("(ii^as)", 0, -1, all_properties), "(u(ia{sv}av))"));
    std::vector<MenuItem> items;
    GVariant* root = g_variant_get_child_value(layout.get(), 1);
    platform::VariantHandle owned_root(root);
    platform::VariantHandle children(g_variant_get_child_value(root, 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      platform::VariantHandle boxed(g_variant_get_child_value(children.get(), i));
      platform::VariantHandle child(g_variant_get_variant(boxed.get()));
      MenuItem item;
      platform::VariantHandle props(g_variant_get_child_value(child.get(), 1));
      g_variant_get_child(child.get(), 0, "i", &item.id);
      const gchar* label = nullptr;
      if (g_variant_lookup(props.get(), "label", "&s", &label)) item.label = label;
      gboolean enabled = TRUE;
      if (g_variant_lookup(props.get(), "enabled", "b", &enabled)) item.enabled = enabled != FALSE;
      items.push_back(item);
    }
    return items;
  }

  // Clicks a top-level menu item by its label, as a tray reports a click.
  void click(const std::string& label) {
    // The menu is read again on each click to find the id, and the first matching label wins. The
    // event carries an int32 0 as its data and 0 as its timestamp.
    for (const auto& item : menu()) {
      if (item.label != label) continue;
      platform::VariantHandle done(
          call(property("Menu"), "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0u), "()"));
      return;
    }
    throw std::runtime_error("no menu item " + label);
  }

 private:
  // Sends a synchronous call to the item's service with a 10 s timeout and checks the reply
  // against answer_type. The caller owns the returned variant, which is why every caller wraps it
  // in a VariantHandle.
  GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                 const char* answer_type) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus_.get(), service_.c_str(), path.c_str(), interface,
                                                   method, parameters, G_VARIANT_TYPE(answer_type),
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    platform::ErrorHandle owned_error(error);
    if (answer == nullptr) throw std::runtime_error(std::string(method) + ": " + error->message);
    return answer;
  }

  platform::GObjectHandle<GDBusConnection> bus_;
  std::string service_;
  std::string path_;
};

}  // namespace orvane::testing
