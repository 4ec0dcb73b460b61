#include "menu_bar.h"

#include <memory>
#include <vector>

#include "gtk_signals.h"

namespace orvane::platform {
namespace {

struct Item {
  const char* label;  // null: a separator
  const char* accel;  // gtk_accelerator_parse syntax, or null
  std::function<void()> activate;
};

// What an item's activation runs, owned by its signal connection.
struct ItemAction {
  std::function<void()> activate;
  OwnerThread main_thread;
};

GtkWidget* submenu(GtkWidget* bar, const char* title, GtkAccelGroup* accel, const OwnerThread& main_thread,
                   std::vector<Item> items) {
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
    connect_signal(
        GTK_MENU_ITEM(entry), signals::kMenuItemActivate,
        [](GtkMenuItem*, ItemAction* action) {
          action->main_thread.check("a standard menu item's activation");
          action->activate();
        },
        std::make_unique<ItemAction>(ItemAction{std::move(item.activate), main_thread}));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return top;
}

void show_about(const MenuTargets& targets) {
  GtkWidget* about = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), targets.product_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), targets.version.c_str());
  gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(about), nullptr);
  if (GtkWindow* window = targets.window()) {
    if (GdkPixbuf* icon = gtk_window_get_icon(window))
      gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), icon);
    gtk_window_set_transient_for(GTK_WINDOW(about), window);
  }
  gtk_dialog_run(GTK_DIALOG(about));
  gtk_widget_destroy(about);
}

}  // namespace

GtkWidget* build_standard_menu_bar(GtkAccelGroup* accel, MenuTargets targets) {
  targets.main_thread.check("build_standard_menu_bar");
  auto shared = std::make_shared<const MenuTargets>(std::move(targets));
  GtkWidget* bar = gtk_menu_bar_new();
  auto edit = [shared](const char* command) {
    return [shared, command] {
      if (WebKitWebView* view = shared->view()) webkit_web_view_execute_editing_command(view, command);
    };
  };
  auto close_window = [shared] {
    if (GtkWindow* window = shared->window()) gtk_window_close(window);
  };
  submenu(bar, shared->product_name.c_str(), accel, shared->main_thread,
          {{"关于(_A)", nullptr, [shared] { show_about(*shared); }},
           {nullptr, nullptr, {}},
           {"退出(_Q)", "<Primary>q", close_window}});
  submenu(bar, "文件(_F)", accel, shared->main_thread, {{"关闭窗口(_C)", "<Primary>w", close_window}});
  submenu(bar, "编辑(_E)", accel, shared->main_thread,
          {{"撤销(_U)", "<Primary>z", edit(WEBKIT_EDITING_COMMAND_UNDO)},
           {"重做(_R)", "<Primary><Shift>z", edit(WEBKIT_EDITING_COMMAND_REDO)},
           {nullptr, nullptr, {}},
           {"剪切(_T)", "<Primary>x", edit(WEBKIT_EDITING_COMMAND_CUT)},
           {"复制(_C)", "<Primary>c", edit(WEBKIT_EDITING_COMMAND_COPY)},
           {"粘贴(_P)", "<Primary>v", edit(WEBKIT_EDITING_COMMAND_PASTE)},
           {"全选(_A)", "<Primary>a", edit(WEBKIT_EDITING_COMMAND_SELECT_ALL)}});
  submenu(bar, "视图(_V)", accel, shared->main_thread, {{"全屏(_F)", "F11", [shared] {
                                                           GtkWindow* window = shared->window();
                                                           if (window == nullptr) return;
                                                           if (shared->fullscreen())
                                                             gtk_window_unfullscreen(window);
                                                           else
                                                             gtk_window_fullscreen(window);
                                                         }}});
  submenu(bar, "窗口(_W)", accel, shared->main_thread,
          {{"最小化(_N)", "<Primary>m",
            [shared] {
              if (GtkWindow* window = shared->window()) gtk_window_iconify(window);
            }},
           {"最大化(_M)", nullptr, [shared] {
              GtkWindow* window = shared->window();
              if (window == nullptr) return;
              if (gtk_window_is_maximized(window))
                gtk_window_unmaximize(window);
              else
                gtk_window_maximize(window);
            }}});
  submenu(bar, "帮助(_H)", accel, shared->main_thread, {});
  return bar;
}

}  // namespace orvane::platform
