#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/app_services.h"
#include "core/event_queue.h"
#include "core/native_texts.h"
#include "core/result.h"
#include "core/status_tray.h"
#include "shell/app_context.h"
#include "shell/page_bridge.h"

// The window shell: the one platform-specific layer between the headless core and the system web view. Each
// backend (GTK 3 + WebKitGTK under platform/linux/gtk/; a macOS one beside it) implements this interface and
// create_window_shell, and leaves the page protocol to shell::PageBridge.
namespace orvane::shell {

struct LaunchOptions {
  bool automation = false;   // let WebDriver drive the window (automation builds, "--automation")
  bool report_load = false;  // print a line when the page has loaded (automation builds, for benchmarks)
};

// What the application gives the shell.
struct ShellHooks {
  // Main thread: every page call with the right invocation key; the answer may come from any thread.
  Dispatch dispatch;
  // Application-wide events to deliver to the page; the shell installs the queue's wake.
  EventQueue* events = nullptr;
  // Main thread: persistent web storage lives below this directory.
  std::function<Result<std::string>()> web_data_dir;
};

// Also where the app's desktop notices go (NoticeSink::notify, any thread): a notice meant only for an
// unattended window is shown only while the window is hidden, minimised or not focused, and activating a
// notice brings the window forward. Also what draws the window's own texts (NativeTexts: the menu bar, in
// the language of core/translation.h, told to the web view as its preferred language too). Also the status
// icon in the desktop's tray (StatusTray): its menu's start and stop reach the page as "status-icon-event"s
// ({"type": "start" | "stop"}), so they go through the page's own flows, and so does {"type": "tray",
// "available": bool} when the desktop's tray comes or goes.
class WindowShell : public NoticeSink, public NativeTexts, public StatusTray {
 public:
  ~WindowShell() override = default;
  // Main thread. Runs the event loop until the application quits; an error when the shell cannot start.
  virtual Result<void> run(const AppContext& context, ShellHooks hooks) = 0;
  // Any thread: shows, restores and focuses the window with this label, if it exists. Best effort, not
  // waited for.
  virtual void present_window(const std::string& label) = 0;
};

// Main thread: the shell's main thread is the one that creates it, and its main-thread methods check that
// they run there (development builds).
std::unique_ptr<WindowShell> create_window_shell(const LaunchOptions& options);

}  // namespace orvane::shell
