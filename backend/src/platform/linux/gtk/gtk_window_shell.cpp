// The window shell on GTK 3 + WebKitGTK 4.1: one window with the standard menu and the packaged page, the
// primitives the page bridge runs on (main-loop posting, script evaluation, script-message replies), the
// navigation guard, desktop notices and (in automation builds) WebDriver control.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/product_name.h"
#include "core/thread_rule.h"
#include "core/translation.h"
#include "desktop_notifier.h"
#include "gtk_signals.h"
#include "menu_bar.h"
#include "platform/linux/glib_handle.h"
#include "rendering_path.h"
#include "shell/bridge_script.h"
#include "shell/navigation_guard.h"
#include "shell/page_bridge.h"
#include "shell/status_icon.h"
#include "shell/window_shell.h"
#include "web_context.h"
#include "webkit_handles.h"

namespace orvane::shell {
namespace {

using platform::connect_signal;
using platform::GObjectHandle;
namespace signals = platform::signals;

void write_stderr(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Pages in the web view see the app's language as theirs (navigator.language, Intl, Accept-Language).
void tell_web_view_language(WebKitWebContext* web_context) {
  const std::string tag(web_language_tag(text_language()));
  const char* languages[] = {tag.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(web_context, languages);
}

// One page call's WebKit reply. The page bridge finishes and destroys it on the main thread only (and checks
// that it does).
class ScriptMessageCall final : public PendingCall {
 public:
  ScriptMessageCall(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(platform::retain(context)) {}

  ~ScriptMessageCall() override { main_thread_.check("ScriptMessageCall::~ScriptMessageCall"); }
  ScriptMessageCall(const ScriptMessageCall&) = delete;
  ScriptMessageCall& operator=(const ScriptMessageCall&) = delete;

  void finish(const std::string& answer_text) override {
    main_thread_.check("ScriptMessageCall::finish");
    platform::BytesHandle bytes(g_bytes_new(answer_text.data(), answer_text.size()));
    GObjectHandle<JSCValue> value(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  OwnerThread main_thread_;
  platform::ScriptMessageReplyHandle reply_;
  GObjectHandle<JSCContext> context_;
};

// Its main thread is the one that creates it; every method but post_to_main, present_window and notify (any
// thread) checks that it runs there, and so does every signal handler.
class GtkWindowShell final : public WindowShell, public BridgeHost {
 public:
  explicit GtkWindowShell(LaunchOptions options)
      : options_(options), rendering_(platform::detect_rendering_path()) {}

  Result<void> run(const AppContext& context, ShellHooks hooks) override;
  void present_window(const std::string& label) override;
  void notify(const DesktopNotice& notice) override;
  void retranslate() override;
  std::vector<std::string> menu_titles() const override;
  void show_activity(NodeActivity activity) override;
  bool tray_available() const override;
  void set_keep_in_tray(bool keep) override;

  void post_to_main(UniqueFunction<void()> task, std::chrono::milliseconds delay) override;
  void evaluate_script(const std::string& script) override;

 private:
  Result<void> create_main_window();
  WebKitWebView* create_view();
  void set_up_window_frame();
  void present_main_window();
  // Main thread. Whether the user is looking at the window: shown, not minimised and focused.
  bool window_attended() const;
  void size_for_page(GtkWidget* menu_bar);
  void create_status_icon();

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, GtkWindowShell* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, GtkWindowShell* self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        GtkWindowShell* self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    GtkWindowShell* self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, GtkWindowShell* self);

  OwnerThread main_thread_;
  LaunchOptions options_;
  platform::RenderingPath rendering_;
  const AppContext* context_ = nullptr;
  ShellHooks hooks_;
  std::shared_ptr<PageBridge> bridge_;
  GObjectHandle<WebKitWebContext> web_context_;
  // Both belong to GTK (the toplevel to the window list, the view to its container); null once destroyed.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;  // belongs to the window; null until it is made
  bool fullscreen_ = false;
  std::chrono::steady_clock::time_point next_page_reload_;  // main thread
  std::unique_ptr<platform::DesktopNotifier> notifier_;     // main thread; created with the first notice
  std::unique_ptr<StatusIcon> status_icon_;                 // main thread; made once the toolkit is up
  bool keep_in_tray_ = false;                               // main thread
};

void GtkWindowShell::post_to_main(UniqueFunction<void()> task, std::chrono::milliseconds delay) {
  // The task is run and then destroyed by the main loop, on the main thread.
  auto owned = std::make_unique<UniqueFunction<void()>>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<UniqueFunction<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<UniqueFunction<void()>*>(data); });
}

void GtkWindowShell::evaluate_script(const std::string& script) {
  main_thread_.check("GtkWindowShell::evaluate_script");
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkWindowShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, GtkWindowShell* self) {
  self->main_thread_.check("GtkWindowShell::on_script_message");
  std::string text;
  if (jsc_value_is_string(value)) {
    platform::GFreeHandle<gchar> owned(jsc_value_to_string(value));
    text = owned.get();
  }
  auto call = self->bridge_->accept(text);
  if (!call) return FALSE;  // not ours to answer
  self->bridge_->dispatch(std::move(*call),
                          std::make_unique<ScriptMessageCall>(reply, jsc_value_get_context(value)));
  return TRUE;
}

gboolean GtkWindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, GtkWindowShell* self) {
  self->main_thread_.check("GtkWindowShell::on_decide_policy");
  auto allowed = [self](const char* uri) {
    return uri != nullptr && navigation_allowed(uri, *self->context_);
  };
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (allowed(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (allowed(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response))))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                               GtkWindowShell* self) {
  self->main_thread_.check("GtkWindowShell::on_web_process_terminated");
  self->bridge_->page_lost();
  write_stderr(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                   ? "the page's web process went over its memory limit; loading the page again"
                   : "the page's web process ended; loading the page again");
  // A page that keeps failing is loaded again at most every two seconds, not in a busy loop.
  constexpr auto kReloadSpacing = std::chrono::seconds(2);
  const auto now = std::chrono::steady_clock::now();
  const auto at = std::max(now, self->next_page_reload_);
  self->next_page_reload_ = at + kReloadSpacing;
  self->post_to_main(
      [self] {
        if (self->view_ != nullptr) webkit_web_view_reload(self->view_);
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(at - now));
}

void GtkWindowShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                           GtkWindowShell* self) {
  self->main_thread_.check("GtkWindowShell::on_automation_started");
  platform::ApplicationInfoHandle info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "orvane");
  webkit_automation_session_set_application_info(session, info.get());
  connect_signal(session, signals::kCreateWebView, on_automation_create_web_view, self);
}

WebKitWebView* GtkWindowShell::on_automation_create_web_view(WebKitAutomationSession*, GtkWindowShell* self) {
  self->main_thread_.check("GtkWindowShell::on_automation_create_web_view");
  if (self->view_ == nullptr) {
    if (auto created = self->create_main_window(); !created) return nullptr;
  }
  return self->view_;
}

WebKitWebView* GtkWindowShell::create_view() {
  GObjectHandle<WebKitUserContentManager> content(webkit_user_content_manager_new());
  platform::UserScriptHandle script(
      webkit_user_script_new(bridge_->script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                         nullptr);
  connect_signal(content.get(), signals::kScriptMessageWithReplyReceived, on_script_message, this, handler);

  GObjectHandle<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  platform::apply_rendering_path(rendering_, settings.get());

  // Floating until the window's box takes it.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content.get(), "settings", settings.get(),
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                            nullptr));
  connect_signal(view, signals::kDecidePolicy, on_decide_policy, this);
  connect_signal(view, signals::kWebProcessTerminated, on_web_process_terminated, this);
  // Script-initiated window.close() and the automation session's close end the window like the user would.
  connect_signal(
      view, signals::kClose,
      [](WebKitWebView*, GtkWindowShell* self) {
        self->main_thread_.check("GtkWindowShell: the view's close");
        if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
      },
      this);
  if (options_.report_load) {
    connect_signal(
        view, signals::kLoadChanged,
        [](WebKitWebView*, WebKitLoadEvent event, GtkWindowShell*) {
          if (event == WEBKIT_LOAD_FINISHED) {
            std::fputs("page loaded\n", stdout);
            std::fflush(stdout);
          }
        },
        this);
  }
  return view;
}

void GtkWindowShell::set_up_window_frame() {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, tr(kProductNameText));
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  if (context_->icon.rgba != nullptr) {
    GObjectHandle<GdkPixbuf> icon(gdk_pixbuf_new_from_data(context_->icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                                           context_->icon.width, context_->icon.height,
                                                           context_->icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window, icon.get());
  }
  connect_signal(
      window_, signals::kWindowStateEvent,
      [](GtkWidget*, GdkEventWindowState* event, GtkWindowShell* self) -> gboolean {
        self->main_thread_.check("GtkWindowShell: the window's state event");
        self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
      },
      this);
  // Closing the window while the app is kept in the tray only hides it.
  connect_signal(
      window_, signals::kDeleteEvent,
      [](GtkWidget* window, GdkEvent*, GtkWindowShell* self) -> gboolean {
        self->main_thread_.check("GtkWindowShell: the window's delete event");
        if (!self->keep_in_tray_ || !self->tray_available()) return FALSE;
        gtk_widget_hide(window);
        return TRUE;
      },
      this);
  // The only window: closing it ends the application.
  connect_signal(
      window_, signals::kDestroy,
      [](GtkWidget*, GtkWindowShell* self) {
        self->main_thread_.check("GtkWindowShell: the window's destroy");
        self->window_ = nullptr;
        self->view_ = nullptr;
        self->menu_bar_ = nullptr;
        gtk_main_quit();
      },
      this);
}

// The page itself gets the configured size and never less than the minimum; the menu bar's height (which
// follows the font) is added above it.
void GtkWindowShell::size_for_page(GtkWidget* menu_bar) {
  gtk_widget_set_size_request(GTK_WIDGET(view_), context_->window.min_width, context_->window.min_height);
  // Hidden menus measure nothing.
  gtk_widget_show_all(menu_bar);
  int menu_height = 0;
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  gtk_window_set_default_size(GTK_WINDOW(window_), context_->window.width,
                              context_->window.height + menu_height);
}

Result<void> GtkWindowShell::create_main_window() {
  main_thread_.check("GtkWindowShell::create_main_window");
  if (view_ != nullptr) return {};
  auto dir =
      hooks_.web_data_dir ? hooks_.web_data_dir() : Result<std::string>(make_error("no data directory"));
  web_context_ = platform::create_web_context(*context_, dir);
  tell_web_view_language(web_context_.get());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    connect_signal(web_context_.get(), signals::kAutomationStarted, on_automation_started, this);
  }
  view_ = create_view();

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  set_up_window_frame();
  GObjectHandle<GtkAccelGroup> accel(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel.get());
  GtkWidget* menu_bar = menu_bar_ = platform::build_standard_menu_bar(
      accel.get(), {context_->version, [this] { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; },
                    [this] { return view_; }, [this] { return fullscreen_; }, main_thread_});
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  size_for_page(menu_bar);

  webkit_web_view_load_uri(view_, context_->page_url.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<void> GtkWindowShell::run(const AppContext& context, ShellHooks hooks) {
  main_thread_.check("GtkWindowShell::run");
  context_ = &context;
  hooks_ = std::move(hooks);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  g_set_prgname(context.app_identifier.c_str());
  // WM_CLASS is (app id, app id), so the desktop entry's StartupWMClass groups the window with it in docks.
  gdk_set_program_class(context.app_identifier.c_str());
  g_set_application_name(tr(kProductNameText));

  bridge_ = PageBridge::create(*this, hooks_.dispatch);
  bridge_->deliver_events(*hooks_.events);
  create_status_icon();

  // The window is created once the loop runs.
  post_to_main(
      [this] {
        if (auto created = create_main_window(); !created) {
          write_stderr("failed to create the main window: " + created.error());
          std::fflush(stdout);
          _exit(101);
        }
      },
      std::chrono::milliseconds(0));
  gtk_main();
  return {};
}

void GtkWindowShell::retranslate() {
  post_to_main(
      [this] {
        main_thread_.check("GtkWindowShell::retranslate, on the main loop");
        if (menu_bar_ != nullptr) platform::retranslate_menu(menu_bar_);
        if (status_icon_) status_icon_->retranslate();
        if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), tr(kProductNameText));
        if (web_context_) tell_web_view_language(web_context_.get());
      },
      std::chrono::milliseconds(0));
}

std::vector<std::string> GtkWindowShell::menu_titles() const {
  main_thread_.check("GtkWindowShell::menu_titles");
  std::vector<std::string> titles;
  if (menu_bar_ == nullptr) return titles;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu_bar_));
  for (GList* item = items; item != nullptr; item = item->next)
    titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
  g_list_free(items);
  return titles;
}

void GtkWindowShell::create_status_icon() {
  main_thread_.check("GtkWindowShell::create_status_icon");
  auto tell_page = [this](const char* payload) { hooks_.events->push(kStatusIconEventName, payload); };
  StatusIconActions actions;
  actions.show_window = [this] { present_main_window(); };
  actions.start = [tell_page] { tell_page(R"({"type":"start"})"); };
  actions.stop = [tell_page] { tell_page(R"({"type":"stop"})"); };
  actions.quit = [this] {
    if (window_ != nullptr)
      gtk_widget_destroy(window_);  // its destroy ends the main loop
    else
      gtk_main_quit();
  };
  actions.tray_changed = [this, tell_page](bool available) {
    tell_page(available ? R"({"type":"tray","available":true})" : R"({"type":"tray","available":false})");
    // Without a tray a hidden window could not come back.
    if (!available && window_ != nullptr && !gtk_widget_get_visible(window_)) present_main_window();
  };
  status_icon_ = shell::create_status_icon(context_->app_identifier, std::move(actions));
}

void GtkWindowShell::show_activity(NodeActivity activity) {
  main_thread_.check("GtkWindowShell::show_activity");
  if (status_icon_) status_icon_->show_activity(activity);
}

bool GtkWindowShell::tray_available() const {
  main_thread_.check("GtkWindowShell::tray_available");
  return status_icon_ && status_icon_->tray_available();
}

void GtkWindowShell::set_keep_in_tray(bool keep) {
  main_thread_.check("GtkWindowShell::set_keep_in_tray");
  keep_in_tray_ = keep;
}

void GtkWindowShell::present_main_window() {
  main_thread_.check("GtkWindowShell::present_main_window");
  if (window_ == nullptr) return;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_widget_show(window_);
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

void GtkWindowShell::present_window(const std::string& label) {
  post_to_main(
      [this, label] {
        if (label == context_->window.label) present_main_window();
      },
      std::chrono::milliseconds(0));
}

bool GtkWindowShell::window_attended() const {
  main_thread_.check("GtkWindowShell::window_attended");
  if (window_ == nullptr || !gtk_widget_get_visible(window_)) return false;
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface == nullptr) return false;
  const GdkWindowState state = gdk_window_get_state(surface);
  if ((state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0) return false;
  return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
}

void GtkWindowShell::notify(const DesktopNotice& notice) {
  post_to_main(
      [this, notice] {
        main_thread_.check("GtkWindowShell::notify, on the main loop");
        if (context_ == nullptr) return;
        if (notice.only_when_unattended && window_attended()) return;
        if (!notifier_) {
          notifier_ = std::make_unique<platform::DesktopNotifier>(
              tr(kProductNameText), context_->app_identifier, [this] { present_main_window(); });
        }
        notifier_->show(notice.title, notice.body);
      },
      std::chrono::milliseconds(0));
}

}  // namespace

std::unique_ptr<WindowShell> create_window_shell(const LaunchOptions& options) {
  return std::make_unique<GtkWindowShell>(options);
}

}  // namespace orvane::shell
