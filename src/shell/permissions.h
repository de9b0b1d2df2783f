// The permission authority for the shell's own built-in ("plugin:") commands. Core commands
// are not checked.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

struct CallOrigin {
  bool local = true;            // the page came from the embedded assets
  std::string window = "main";  // label of the window that made the call
};

// The granted built-in command names, in ascending byte order.
std::span<const std::string_view> allowed_plugin_commands();

// None when the call is allowed, else the refusal text naming the command.
std::optional<std::string> check_permission(std::string_view plugin_command, const CallOrigin& origin);

}  // namespace quorvel
