// Trimming the web view's context menus.
#include "shell/window/context_menu.h"

namespace quorvel {

bool is_navigation_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries) {
  std::vector<bool> keep(entries.size(), false);
  // A separator stays only between two items that stay.
  std::size_t pending_separator = entries.size();
  bool item_before = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.separator) {
      if (item_before && pending_separator == entries.size()) pending_separator = i;
      continue;
    }
    // For Back, separator, Copy, separator, separator, Reload only Copy stays. The first separator
    // has no kept item before it, and the later ones have no kept item after them.
    if (is_navigation_action(e.action)) continue;
    if (pending_separator != entries.size()) keep[pending_separator] = true;
    pending_separator = entries.size();
    keep[i] = true;
    item_before = true;
  }
  return keep;
}

bool trim_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuEntry> entries;
  // Items are collected before any removal, so the menu's list is not changed while it is walked.
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(item);
    entries.push_back({webkit_context_menu_item_get_stock_action(item), webkit_context_menu_item_is_separator(item) != FALSE});
  }
  auto keep = kept_menu_entries(entries);
  bool any = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (keep[i]) any = true;
    else webkit_context_menu_remove(menu, items[i]);
  }
  return !any;
}

}  // namespace quorvel
