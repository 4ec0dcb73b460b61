#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/thread_rule.h"

namespace orvane::platform {

// What the standard menu acts on. The getters may answer null while the window does not exist.
struct MenuTargets {
  std::string product_name;
  std::string version;
  std::function<GtkWindow*()> window;
  std::function<WebKitWebView*()> view;
  std::function<bool()> fullscreen;
  // The window's main thread: the menu is built and its items run there only.
  OwnerThread main_thread;
};

// Main thread (checked, as is every item when it runs). The standard application menu in Chinese: the
// application menu (关于, 退出), 文件 (关闭窗口), 编辑, 视图 (全屏), 窗口 (最小化, 最大化) and an empty 帮助
// menu, with the usual accelerators in `accel`.
GtkWidget* build_standard_menu_bar(GtkAccelGroup* accel, MenuTargets targets);

}  // namespace orvane::platform
