// Names that the scan and the listings join into a path must stay one component: nothing that
// climbs out of or jumps over the folder it is joined to.
#pragma once

#include <string_view>

namespace quorvel {

// False for "", ".", ".." and any name holding a separator.
constexpr bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace quorvel
