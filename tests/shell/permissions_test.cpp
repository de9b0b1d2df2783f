// The page's grant table: its 95 names, the local + window "main" grant, refusals that name the
// command.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "shell/permissions.h"

namespace quorvel {
namespace {

// The table must hold exactly 95 names, and each must have the form "plugin:<service>|<command>"
// with a non-empty command. The per-service counts 8+3+4+5+22+8+1+12+4+28 add up to those 95.
TEST(Permissions, TableHoldsTheTenDefaultSetsSortedAndUnique) {
  auto names = allowed_plugin_commands();
  ASSERT_EQ(names.size(), 95u);
  // A pair with a >= b is the first place where the names stop rising strictly, so equal
  // neighbours (duplicates) fail here as well as out-of-order ones.
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), [](auto a, auto b) { return a >= b; }) == names.end())
      << "names must be strictly ascending";

  std::map<std::string, int> per_service;
  for (auto n : names) {
    ASSERT_TRUE(n.starts_with("plugin:")) << n;
    auto bar = n.find('|');
    ASSERT_NE(bar, std::string_view::npos) << n;
    ASSERT_LT(bar + 1, n.size()) << n;
    // The 7 skips the "plugin:" prefix. For "plugin:app|version", bar is 10, so substr(7, 3) gives
    // "app".
    per_service[std::string(n.substr(7, bar - 7))]++;
  }
  std::map<std::string, int> expected = {{"app", 8},   {"dialog", 3},    {"event", 4}, {"image", 5},
                                         {"menu", 22}, {"path", 8},      {"resources", 1},
                                         {"tray", 12}, {"webview", 4},   {"window", 28}};
  EXPECT_EQ(per_service, expected);
}

// check_permission returns nullopt for a grant and a message otherwise. Both the message for a
// second window and the one for a non-local page must contain the command name.
TEST(Permissions, GrantedNamesPassOnlyFromALocalPageOfWindowMain) {
  const CallOrigin main_local{true, "main"};
  for (auto name : {"plugin:dialog|open", "plugin:dialog|message", "plugin:event|listen", "plugin:event|unlisten",
                    "plugin:dialog|save", "plugin:menu|popup", "plugin:tray|new", "plugin:image|from_bytes",
                    "plugin:window|title", "plugin:window|internal_toggle_maximize", "plugin:app|version",
                    "plugin:resources|close", "plugin:path|join", "plugin:webview|webview_size"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(check_permission(name, main_local), std::nullopt);
    // Another window, or a page that is not ours, gets nothing.
    auto other_window = check_permission(name, CallOrigin{true, "second"});
    ASSERT_TRUE(other_window);
    EXPECT_NE(other_window->find(name), std::string::npos);
    auto remote = check_permission(name, CallOrigin{false, "main"});
    ASSERT_TRUE(remote);
    EXPECT_NE(remote->find(name), std::string::npos);
  }
}

// The near-misses check that matching is exact: a trailing space, "Window" in capitals, an empty
// command after "plugin:" and an extra "|x" segment are all refused. So is "fs", a service with no
// entry.
TEST(Permissions, NamesOutsideTheTableAreRefusedNamingThem) {
  const CallOrigin main_local{true, "main"};
  // Commands that would close, move, resize, show or hide the window are not granted.
  for (auto name : {"plugin:window|close", "plugin:window|destroy", "plugin:window|set_size",
                    "plugin:window|set_position", "plugin:window|hide", "plugin:window|show",
                    "plugin:window|set_min_size", "plugin:window|start_dragging", "plugin:window|minimize",
                    "plugin:webview|set_webview_size", "plugin:app|exit", "plugin:dialog|ask",
                    "plugin:fs|read_file", "plugin:window|title ", "plugin:Window|title", "plugin:",
                    "plugin:event|listen|x"}) {
    SCOPED_TRACE(name);
    auto refused = check_permission(name, main_local);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(name), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel
