// The window's context menus: navigation items go, what edits text stays, separators stay only
// between items, and a menu left with nothing is not shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/window/context_menu.h"

namespace quorvel {
namespace {

// Short names for the WebKit stock actions in the case tables: the first four are navigation items
// and the rest edit text.
constexpr WebKitContextMenuAction kBack = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK;
constexpr WebKitContextMenuAction kForward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD;
constexpr WebKitContextMenuAction kStop = WEBKIT_CONTEXT_MENU_ACTION_STOP;
constexpr WebKitContextMenuAction kReload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
constexpr WebKitContextMenuAction kCut = WEBKIT_CONTEXT_MENU_ACTION_CUT;
constexpr WebKitContextMenuAction kCopy = WEBKIT_CONTEXT_MENU_ACTION_COPY;
constexpr WebKitContextMenuAction kPaste = WEBKIT_CONTEXT_MENU_ACTION_PASTE;
constexpr WebKitContextMenuAction kSelectAll = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
constexpr WebKitContextMenuAction kDelete = WEBKIT_CONTEXT_MENU_ACTION_DELETE;
const MenuEntry kSep{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};

// Builds a plain, non-separator entry for one stock action.
MenuEntry item(WebKitContextMenuAction a) { return {a, false}; }

TEST(ContextMenu, KeepsEditingItemsAndDropsNavigation) {
  struct Case {
    std::string name;
    std::vector<MenuEntry> menu;
    // One flag per entry of `menu`, in the same order, so `kept` must be exactly as long as
    // `menu`.
    std::vector<bool> kept;
  };
  // Separators follow the kept items around them: after Copy, Reload is dropped, so the two
  // separators would touch and only the first stays ({true, true, false, false, true}). A
  // separator with nothing kept on one side goes, as in the two navigation-mixed cases.
  const std::vector<Case> cases = {
      {"page area: only navigation", {item(kBack), item(kForward), item(kReload)}, {false, false, false}},
      {"while loading", {item(kBack), item(kForward), item(kStop)}, {false, false, false}},
      {"text field",
       {item(kCut), item(kCopy), item(kPaste), item(kDelete), kSep, item(kSelectAll)},
       {true, true, true, true, true, true}},
      {"selected text then navigation", {item(kCopy), kSep, item(kBack), item(kForward), item(kReload)}, {true, false, false, false, false}},
      {"navigation then editing", {item(kBack), item(kReload), kSep, item(kPaste)}, {false, false, false, true}},
      {"separators collapse between kept items", {item(kCopy), kSep, item(kReload), kSep, item(kPaste)}, {true, true, false, false, true}},
      {"empty", {}, {}},
  };
  // Compares the whole flag vector, so a wrong length fails as well, and the case name labels the
  // failure.
  for (const auto& c : cases) EXPECT_EQ(kept_menu_entries(c.menu), c.kept) << c.name;
}

// Unlike the flag function, this one edits a live WebKitContextMenu in place and returns true only
// when no item is left.
TEST(ContextMenu, TrimsARealMenuAndSaysWhenNothingIsLeft) {
  auto stock = [](WebKitContextMenuAction a) { return webkit_context_menu_item_new_from_stock_action(a); };
  // Reads back the stock action of each remaining item in menu order, with separators showing as
  // NO_ACTION.
  auto actions = [](WebKitContextMenu* m) {
    std::vector<WebKitContextMenuAction> out;
    for (GList* l = webkit_context_menu_get_items(m); l; l = l->next)
      out.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
    return out;
  };

  WebKitContextMenu* page = webkit_context_menu_new();
  for (auto a : {kBack, kForward, kReload}) webkit_context_menu_append(page, stock(a));
  // Back, Forward and Reload are all navigation, so every item goes and the call reports an empty
  // menu.
  EXPECT_TRUE(trim_context_menu(page));
  EXPECT_TRUE(actions(page).empty());
  g_object_unref(page);

  WebKitContextMenu* field = webkit_context_menu_new();
  for (auto a : {kBack, kCut, kPaste}) webkit_context_menu_append(field, stock(a));
  webkit_context_menu_append(field, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(field, stock(kSelectAll));
  webkit_context_menu_append(field, stock(kReload));
  // Back and Reload go while the separator stays, because it still lies between Paste and Select
  // All, so the menu is not empty.
  EXPECT_FALSE(trim_context_menu(field));
  EXPECT_EQ(actions(field), (std::vector{kCut, kPaste, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, kSelectAll}));
  g_object_unref(field);
}

}  // namespace
}  // namespace quorvel
