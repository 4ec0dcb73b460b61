#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/thread_rule.h"

namespace orvane::platform {

// What the standard menu acts on. The getters may answer null while the window does not exist.
struct MenuTargets {
  std::string version;
  std::function<GtkWindow*()> window;
  std::function<WebKitWebView*()> view;
  std::function<bool()> fullscreen;
  // The window's main thread: the menu is built and its items run there only.
  OwnerThread main_thread;
};

// Main thread (checked, as is every item when it runs). The standard application menu in the current
// language (core/translation.h): the application menu (About, Quit), File (Close window), Edit, View
// (Fullscreen), Window (Minimize, Maximize) and an empty Help menu, with the usual accelerators in `accel`.
GtkWidget* build_standard_menu_bar(GtkAccelGroup* accel, MenuTargets targets);

// Main thread. Draws the labels of a menu bar or menu built above again, in the current language.
void retranslate_menu(GtkWidget* menu_shell);

}  // namespace orvane::platform
