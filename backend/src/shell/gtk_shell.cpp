// The window shell on GTK 3 + WebKitGTK 4.1: one window, the packaged page on the private scheme, the call
// bridge, event delivery, the standard menu and (in automation builds) WebDriver control.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "shell/bridge_script.h"
#include "shell/window_shell.h"

namespace orvane::shell {
namespace {

constexpr std::size_t kEventBatch = 1000;
// Events emitted close together share one evaluation.
constexpr guint kEventFlushDelayMs = 8;

std::string random_key() {
  std::random_device device;
  static const char* kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  for (int i = 0; i < 40; ++i) key += kAlphabet[device() % 62];
  return key;
}

void write_stderr(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Runs `fn` on the main loop (at once when already there).
void on_main_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One page call waiting for its answer; answered once, on the main thread.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool answered = false;

  void answer(const CommandReply& result) {
    if (answered) return;
    answered = true;
    std::string text = (result.ok ? "1" : "0") + result.body;
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

class GtkWindowShell final : public WindowShell {
 public:
  explicit GtkWindowShell(LaunchOptions options) : options_(options), key_(random_key()) {}

  Result<void> run(const AppContext& context, ShellHooks hooks) override;
  void present_window(const std::string& label) override;

 private:
  // Window and page.
  Result<void> create_main_window();
  WebKitWebContext* create_web_context(Result<std::string>& error);
  GtkWidget* build_menu_bar(GtkAccelGroup* accel);
  bool allowed_uri(const char* uri) const;

  // Bridge.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  void schedule_event_flush(guint delay_ms);
  void flush_events();

  // Automation.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  LaunchOptions options_;
  std::string key_;
  const AppContext* context_ = nullptr;
  ShellHooks hooks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool fullscreen_ = false;
  std::string startup_error_;
};

bool GtkWindowShell::allowed_uri(const char* uri) const {
  if (uri == nullptr) return false;
  std::string_view text(uri);
  const std::string own = context_->scheme + ":";
  if (text.starts_with(own)) return true;
  if (!context_->dev_server_url.empty()) {
    std::string_view dev(context_->dev_server_url);
    while (dev.ends_with('/')) dev.remove_suffix(1);
    if (text == dev || (text.starts_with(dev) && (text[dev.size()] == '/' || text[dev.size()] == '?'))) {
      return true;
    }
  }
  return false;
}

gboolean GtkWindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWindowShell*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (self->allowed_uri(uri)) return FALSE;  // default handling
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (self->allowed_uri(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowShell::on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowShell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(path != nullptr ? path : "/", self->context_->assets);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = served->body.size();
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
  // The page's own fetches read the type from the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served->media_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean GtkWindowShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWindowShell*>(data);
  Json message;
  bool key_ok = false;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    message = Json::parse(text, nullptr, false);
    g_free(text);
    if (message.is_object()) {
      auto key = message.find("key");
      key_ok = key != message.end() && key->is_string() && key->get_ref<const std::string&>() == self->key_;
    }
  }
  if (!key_ok || !message.contains("cmd") || !message["cmd"].is_string()) {
    write_stderr("bridge: dropped a page call without the current invocation key");
    return FALSE;
  }

  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  std::string name = message["cmd"].get<std::string>();
  auto args = message.find("args");
  const Json* args_ptr = args == message.end() ? nullptr : &*args;
  try {
    self->hooks_.dispatch(name, args_ptr, [pending](CommandReply result) {
      on_main_thread([pending, result = std::move(result)] { pending->answer(result); });
    });
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit; the call still gets its one answer.
    pending->answer(CommandReply{false, e.what()});
  }
  return TRUE;
}

void GtkWindowShell::schedule_event_flush(guint delay_ms) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) -> gboolean {
        static_cast<GtkWindowShell*>(data)->flush_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkWindowShell::flush_events() {
  std::string batch = "[";
  bool first = true;
  const bool more = hooks_.events->drain(kEventBatch, [&](AppEvent& event) {
    if (!first) batch += ',';
    first = false;
    batch += "{\"event\":";
    batch += to_json_text(std::string(event.name));
    batch += ",\"payload\":";
    batch += event.payload;
    batch += '}';
  });
  batch += ']';
  if (!first && view_ != nullptr) {
    std::string script = "window." + std::string(kEventSinkName) + "&&window." + std::string(kEventSinkName) +
                         "('" + js_single_quoted(batch) + "')";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  // A full batch means more are waiting; their producers will not wake us again.
  if (more) schedule_event_flush(0);
}

WebKitWebContext* GtkWindowShell::create_web_context(Result<std::string>& dir) {
  WebKitWebsiteDataManager* manager;
  if (dir) {
    std::string data = *dir + "/webview";
    const char* cache_home = g_get_user_cache_dir();
    std::string cache = std::string(cache_home) + "/" + context_->app_identifier + "/webview";
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One local page: nothing to gain from page and resource caches.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(ctx, context_->scheme.c_str(), on_uri_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, context_->scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context_->scheme.c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return ctx;
}

void GtkWindowShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                           gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "orvane");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

WebKitWebView* GtkWindowShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkWindowShell*>(data);
  if (self->view_ == nullptr) {
    if (auto created = self->create_main_window(); !created) return nullptr;
  }
  return self->view_;
}

namespace menu {

struct Item {
  const char* label;
  const char* accel;  // gtk_accelerator_parse syntax, or null
  std::function<void()> activate;
};

GtkWidget* submenu(GtkWidget* bar, const char* title, GtkAccelGroup* accel, std::vector<Item> items) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (auto& item : items) {
    if (item.label == nullptr) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(item.label);
    if (item.accel != nullptr) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(item.accel, &key, &mods);
      gtk_widget_add_accelerator(entry, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
    }
    auto* fn = new std::function<void()>(std::move(item.activate));
    g_signal_connect_data(
        entry, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }), fn,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return top;
}

}  // namespace menu

GtkWidget* GtkWindowShell::build_menu_bar(GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();
  auto edit = [this](const char* command) {
    return [this, command] {
      if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
    };
  };
  auto close_window = [this] {
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
  };
  menu::submenu(bar, context_->product_name.c_str(), accel,
                {{"_About", nullptr,
                  [this] {
                    GtkWidget* about = gtk_about_dialog_new();
                    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about),
                                                      context_->product_name.c_str());
                    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), context_->version.c_str());
                    gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(about), nullptr);
                    if (window_ != nullptr) {
                      if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(window_))) {
                        gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), icon);
                      }
                      gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(window_));
                    }
                    gtk_dialog_run(GTK_DIALOG(about));
                    gtk_widget_destroy(about);
                  }},
                 {nullptr, nullptr, {}},
                 {"_Quit", "<Primary>q", close_window}});
  menu::submenu(bar, "_File", accel, {{"_Close Window", "<Primary>w", close_window}});
  menu::submenu(bar, "_Edit", accel,
                {{"_Undo", "<Primary>z", edit(WEBKIT_EDITING_COMMAND_UNDO)},
                 {"_Redo", "<Primary><Shift>z", edit(WEBKIT_EDITING_COMMAND_REDO)},
                 {nullptr, nullptr, {}},
                 {"Cu_t", "<Primary>x", edit(WEBKIT_EDITING_COMMAND_CUT)},
                 {"_Copy", "<Primary>c", edit(WEBKIT_EDITING_COMMAND_COPY)},
                 {"_Paste", "<Primary>v", edit(WEBKIT_EDITING_COMMAND_PASTE)},
                 {"Select _All", "<Primary>a", edit(WEBKIT_EDITING_COMMAND_SELECT_ALL)}});
  menu::submenu(bar, "_View", accel, {{"_Full Screen", "F11", [this] {
                                         if (window_ == nullptr) return;
                                         if (fullscreen_)
                                           gtk_window_unfullscreen(GTK_WINDOW(window_));
                                         else
                                           gtk_window_fullscreen(GTK_WINDOW(window_));
                                       }}});
  menu::submenu(bar, "_Window", accel,
                {{"Mi_nimize", "<Primary>m",
                  [this] {
                    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
                  }},
                 {"_Maximize", nullptr, [this] {
                    if (window_ == nullptr) return;
                    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
                      gtk_window_unmaximize(GTK_WINDOW(window_));
                    else
                      gtk_window_maximize(GTK_WINDOW(window_));
                  }}});
  menu::submenu(bar, "_Help", accel, {});
  return bar;
}

Result<void> GtkWindowShell::create_main_window() {
  if (view_ != nullptr) return {};
  auto dir =
      hooks_.web_data_dir ? hooks_.web_data_dir() : Result<std::string>(make_error("no data directory"));
  web_context_ = create_web_context(dir);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script_source = bridge_script(key_);
  WebKitUserScript* script =
      webkit_user_script_new(script_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Script-initiated window.close() and the automation session's close end the window like the user would.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](GtkWindowShell* self) {
                             if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
                           }),
                           this);
  if (options_.report_load) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event == WEBKIT_LOAD_FINISHED) {
                         std::fputs("page loaded\n", stdout);
                         std::fflush(stdout);
                       }
                     }),
                     nullptr);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, context_->window.title.c_str());
  gtk_window_set_default_size(window, context_->window.width, context_->window.height);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  GdkGeometry hints{};
  hints.min_width = context_->window.min_width;
  hints.min_height = context_->window.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (context_->icon.rgba != nullptr) {
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(context_->icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, context_->icon.width,
                                 context_->icon.height, context_->icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     static_cast<GtkWindowShell*>(data)->fullscreen_ =
                         (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     return FALSE;
                   }),
                   this);
  // The only window: closing it ends the application.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](GtkWindowShell* self) {
                             self->window_ = nullptr;
                             self->view_ = nullptr;
                             gtk_main_quit();
                           }),
                           this);

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(accel), FALSE, FALSE, 0);
  g_object_unref(accel);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  webkit_web_view_load_uri(view_, context_->page_url.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<void> GtkWindowShell::run(const AppContext& context, ShellHooks hooks) {
  context_ = &context;
  hooks_ = std::move(hooks);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  g_set_prgname(context.app_identifier.c_str());
  g_set_application_name(context.product_name.c_str());

  hooks_.events->set_wake([this] { schedule_event_flush(kEventFlushDelayMs); });
  if (hooks_.before_loop && !hooks_.before_loop()) {
    // Another copy took over; nothing of ours exists yet.
    return {};
  }

  // The window is created once the loop runs.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkWindowShell*>(data);
        if (auto created = self->create_main_window(); !created) {
          write_stderr("failed to create the main window: " + created.error());
          std::fflush(stdout);
          _exit(101);
        }
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  return {};
}

void GtkWindowShell::present_window(const std::string& label) {
  on_main_thread([this, label] {
    if (label != context_->window.label || window_ == nullptr) return;
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_widget_show(window_);
    gtk_window_deiconify(window);
    gtk_window_present(window);
  });
}

}  // namespace

std::unique_ptr<WindowShell> create_window_shell(const LaunchOptions& options) {
  return std::make_unique<GtkWindowShell>(options);
}

}  // namespace orvane::shell
