// The window's menu bar as GTK builds it: Chinese titles and items with their usual accelerators, and the
// same in English once the language changes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#if ORVANE_HAVE_GTK
#include "core/translation.h"
#include "platform/linux/gtk/menu_bar.h"
#endif

namespace orvane::platform {
namespace {

#if ORVANE_HAVE_GTK
// "文件(_F)" or "关闭窗口(_C) <Primary>w": a menu item's label and the accelerator it answers to.
std::string describe(GtkWidget* item) {
  std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  GList* closures = gtk_widget_list_accel_closures(item);
  for (GList* c = closures; c != nullptr; c = c->next) {
    auto* closure = static_cast<GClosure*>(c->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    GtkAccelKey* key = gtk_accel_group_find(
        group, +[](GtkAccelKey*, GClosure* found, gpointer wanted) -> gboolean { return found == wanted; },
        closure);
    if (key == nullptr) continue;
    gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
    text += std::string(" ") + name;
    g_free(name);
  }
  g_list_free(closures);
  return text;
}

std::vector<std::string> items_of(GtkWidget* shell) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c != nullptr; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(child) ? "—" : describe(child));
  }
  g_list_free(children);
  return out;
}

std::vector<std::pair<std::string, std::vector<std::string> > > menus_of(GtkWidget* bar) {
  std::vector<std::pair<std::string, std::vector<std::string> > > menus;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* m = tops; m != nullptr; m = m->next) {
    auto* top = GTK_MENU_ITEM(m->data);
    menus.emplace_back(gtk_menu_item_get_label(top), items_of(gtk_menu_item_get_submenu(top)));
  }
  g_list_free(tops);
  return menus;
}
#endif

TEST(MenuBar, ReadsChineseAndKeepsTheUsualAccelerators) {
#if !ORVANE_HAVE_GTK
  GTEST_SKIP() << "built without the window";
#else
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display (run inside scripts/desktop-session.sh)";
  GtkAccelGroup* accel = gtk_accel_group_new();
  GtkWidget* bar = build_standard_menu_bar(
      accel, {"1.0.0", [] { return nullptr; }, [] { return nullptr; }, [] { return false; }, OwnerThread()});
  g_object_ref_sink(bar);

  const std::vector<std::pair<std::string, std::vector<std::string> > > expected = {
      {"Quenra Token 桌面端", {"关于(_A)", "—", "退出(_Q) <Primary>q"}},
      {"文件(_F)", {"关闭窗口(_C) <Primary>w"}},
      {"编辑(_E)",
       {"撤销(_U) <Primary>z", "重做(_R) <Primary><Shift>z", "—", "剪切(_T) <Primary>x",
        "复制(_C) <Primary>c", "粘贴(_P) <Primary>v", "全选(_A) <Primary>a"}},
      {"视图(_V)", {"全屏(_F) F11"}},
      {"窗口(_W)", {"最小化(_N) <Primary>m", "最大化(_M)"}},
      {"帮助(_H)", {}},
  };
  EXPECT_EQ(menus_of(bar), expected);

  // Switched to English, the same bar reads English with the same accelerators, and back.
  set_text_language(Language::kEnglish);
  retranslate_menu(bar);
  EXPECT_EQ(menus_of(bar), (std::vector<std::pair<std::string, std::vector<std::string> > >{
                               {"Quenra Token Desktop", {"_About", "—", "_Quit <Primary>q"}},
                               {"_File", {"_Close window <Primary>w"}},
                               {"_Edit",
                                {"_Undo <Primary>z", "_Redo <Primary><Shift>z", "—", "Cu_t <Primary>x",
                                 "_Copy <Primary>c", "_Paste <Primary>v", "Select _all <Primary>a"}},
                               {"_View", {"_Fullscreen F11"}},
                               {"_Window", {"Mi_nimize <Primary>m", "_Maximize"}},
                               {"_Help", {}},
                           }));
  set_text_language(Language::kChinese);
  retranslate_menu(bar);
  EXPECT_EQ(menus_of(bar), expected);

  g_object_unref(bar);
  g_object_unref(accel);
#endif
}

}  // namespace
}  // namespace orvane::platform
