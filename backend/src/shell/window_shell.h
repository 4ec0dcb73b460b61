#pragma once

#include <functional>
#include <memory>
#include <string>

#include "command_registry.h"
#include "core/event_queue.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/app_context.h"

// The window shell: the one platform-specific layer between the headless core and the system web view
// (GTK 3 + WebKitGTK on Linux; a macOS implementation provides the same interface).
namespace orvane::shell {

struct LaunchOptions {
  bool automation = false;   // let WebDriver drive the window (automation builds, "--automation")
  bool report_load = false;  // print a line when the page has loaded (automation builds, for benchmarks)
};

// What the application gives the shell.
struct ShellHooks {
  // Runs after the menu is installed and before the event loop; false ends this copy with status 0.
  std::function<bool()> before_loop;
  // Every page call with the right invocation key; `reply` may be called later from any thread.
  std::function<void(const std::string& name, const Json* args, ReplyFn reply)> dispatch;
  // Application-wide events to deliver to the page; the shell installs the queue's wake.
  EventQueue* events = nullptr;
  // Persistent web storage lives below this directory.
  std::function<Result<std::string>()> web_data_dir;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // Runs the event loop until the application quits.
  virtual Result<void> run(const AppContext& context, ShellHooks hooks) = 0;
  // From any thread: shows, restores and focuses the window with this label, if it exists. Best effort.
  virtual void present_window(const std::string& label) = 0;
};

std::unique_ptr<WindowShell> create_window_shell(const LaunchOptions& options);

}  // namespace orvane::shell
