// Wheel names become folder and file names at the source and the destination; only a name
// that is one plain file-name component may be joined, so that no path leaves its folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr std::string_view unjoinable_name_characters("\\/:*?\"<>|\0", 11);

// False for "", ".", ".." and names holding \ / : * ? " < > | (or a NUL byte).
constexpr bool is_plain_wheel_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(unjoinable_name_characters) == std::string_view::npos;
}

// Why a wheel of this name is not copied, in words for the copy log; none for a plain name.
std::optional<std::string> wheel_name_fault(std::string_view name);

// A checked wheel that the plan passes over for its name, and why.
struct PassedOverWheel {
  std::string name;
  std::string reason;
  friend bool operator==(const PassedOverWheel&, const PassedOverWheel&) = default;
};

// The checked wheels of a selection whose names are not plain, in name order.
template <class WheelSelMap>
std::vector<PassedOverWheel> wheels_passed_over(const WheelSelMap& wheels) {
  std::vector<PassedOverWheel> out;
  for (const auto& [name, sel] : wheels)
    if (sel.checked)
      if (auto fault = wheel_name_fault(name)) out.push_back({name, std::move(*fault)});
  return out;
}

}  // namespace quorvel
