// Wheel names become folder and file names at the source and the destination; only a name
// that is one plain file-name component may be joined, so that no path leaves its folder.
#pragma once

#include <string_view>

namespace quorvel {

// False for "", ".", ".." and names holding \ / : * ? " < > | (or a NUL byte).
constexpr bool is_plain_wheel_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("\\/:*?\"<>|\0", 11)) == std::string_view::npos;
}

}  // namespace quorvel
