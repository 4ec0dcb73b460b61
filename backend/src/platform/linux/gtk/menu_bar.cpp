#include "menu_bar.h"

#include <memory>
#include <vector>

#include "core/product_name.h"
#include "core/translation.h"
#include "gtk_signals.h"

namespace orvane::platform {
namespace {

// The English text (the msgid) an item was built from, kept on the item so that it can be drawn again in
// another language.
constexpr const char* kMsgidKey = "orvane-msgid";

struct Item {
  const char* label;  // English, marked with tr_noop; null: a separator
  const char* accel;  // gtk_accelerator_parse syntax, or null
  std::function<void()> activate;
};

// What an item's activation runs, owned by its signal connection.
struct ItemAction {
  std::function<void()> activate;
  OwnerThread main_thread;
};

GtkWidget* translated_item(const char* msgid) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(tr(msgid));
  g_object_set_data(G_OBJECT(item), kMsgidKey, const_cast<char*>(msgid));
  return item;
}

GtkWidget* submenu(GtkWidget* bar, GtkWidget* top, GtkAccelGroup* accel, const OwnerThread& main_thread,
                   std::vector<Item> items) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (auto& item : items) {
    if (item.label == nullptr) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* entry = translated_item(item.label);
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
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), tr(kProductNameText));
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
  // Quitting ends the app even where closing the window would only hide it in the tray.
  auto quit = [shared] {
    if (GtkWindow* window = shared->window()) gtk_widget_destroy(GTK_WIDGET(window));
  };
  submenu(bar, translated_item(kProductNameText), accel, shared->main_thread,
          {{tr_noop("_About"), nullptr, [shared] { show_about(*shared); }},
           {nullptr, nullptr, {}},
           {tr_noop("_Quit"), "<Primary>q", quit}});
  submenu(bar, translated_item(tr_noop("_File")), accel, shared->main_thread,
          {{tr_noop("_Close window"), "<Primary>w", close_window}});
  submenu(bar, translated_item(tr_noop("_Edit")), accel, shared->main_thread,
          {{tr_noop("_Undo"), "<Primary>z", edit(WEBKIT_EDITING_COMMAND_UNDO)},
           {tr_noop("_Redo"), "<Primary><Shift>z", edit(WEBKIT_EDITING_COMMAND_REDO)},
           {nullptr, nullptr, {}},
           {tr_noop("Cu_t"), "<Primary>x", edit(WEBKIT_EDITING_COMMAND_CUT)},
           {tr_noop("_Copy"), "<Primary>c", edit(WEBKIT_EDITING_COMMAND_COPY)},
           {tr_noop("_Paste"), "<Primary>v", edit(WEBKIT_EDITING_COMMAND_PASTE)},
           {tr_noop("Select _all"), "<Primary>a", edit(WEBKIT_EDITING_COMMAND_SELECT_ALL)}});
  submenu(bar, translated_item(tr_noop("_View")), accel, shared->main_thread,
          {{tr_noop("_Fullscreen"), "F11", [shared] {
              GtkWindow* window = shared->window();
              if (window == nullptr) return;
              if (shared->fullscreen())
                gtk_window_unfullscreen(window);
              else
                gtk_window_fullscreen(window);
            }}});
  submenu(bar, translated_item(tr_noop("_Window")), accel, shared->main_thread,
          {{tr_noop("Mi_nimize"), "<Primary>m",
            [shared] {
              if (GtkWindow* window = shared->window()) gtk_window_iconify(window);
            }},
           {tr_noop("_Maximize"), nullptr, [shared] {
              GtkWindow* window = shared->window();
              if (window == nullptr) return;
              if (gtk_window_is_maximized(window))
                gtk_window_unmaximize(window);
              else
                gtk_window_maximize(window);
            }}});
  submenu(bar, translated_item(tr_noop("_Help")), accel, shared->main_thread, {});
  return bar;
}

void retranslate_menu(GtkWidget* menu_shell) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_shell));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (!GTK_IS_MENU_ITEM(c->data)) continue;
    auto* item = GTK_MENU_ITEM(c->data);
    if (const auto* msgid = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kMsgidKey)))
      gtk_menu_item_set_label(item, tr(msgid));
    if (GtkWidget* sub = gtk_menu_item_get_submenu(item)) retranslate_menu(sub);
  }
  g_list_free(children);
}

}  // namespace orvane::platform
