// Allowed built-in commands of the page.
#include "shell/permissions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quorvel {
namespace {

// Only what the page uses so far; the full grant table replaces this list.
constexpr std::array<std::string_view, 4> allowed = {
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:event|listen",
    "plugin:event|unlisten",
};

}  // namespace

std::optional<std::string> check_permission(std::string_view cmd, const CallOrigin& origin) {
  bool listed = std::find(allowed.begin(), allowed.end(), cmd) != allowed.end();
  if (listed && origin.local && origin.window == "main") return std::nullopt;
  return fmt::format("{} not allowed. Command not found", cmd);
}

}  // namespace quorvel
