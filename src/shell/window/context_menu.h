// The web view's context menus keep what edits or copies text and drop what navigates: the page
// is never reloaded or left (a reload would empty every field and hide a running copy).
#pragma once

#include <vector>

#include <webkit2/webkit2.h>

namespace quorvel {

// One item of a context menu as the trimming rule sees it.
struct MenuEntry {
  WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  bool separator = false;
};

// Back, Forward, Stop and Reload.
bool is_navigation_action(WebKitContextMenuAction action);

// Which entries stay: every one but the navigation items, and no separator at either end or
// next to another.
std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries);

// Removes from `menu` what does not stay; true when nothing is left, so no menu is shown.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace quorvel
