// The words for a wheel name that cannot be a folder name.
#include "plan/wheel_name.h"

#include <fmt/format.h>

namespace quorvel {

std::optional<std::string> wheel_name_fault(std::string_view name) {
  if (is_plain_wheel_name(name)) return std::nullopt;
  if (name.empty()) return "its name is empty";
  if (name == "." || name == "..") return fmt::format("its name \"{}\" stands for a folder itself", name);
  const char c = name[name.find_first_of(unjoinable_name_characters)];
  if (c == '\0') return "its name holds a NUL character";
  return fmt::format("its name holds \"{}\", which a folder name on Windows cannot hold", c);
}

}  // namespace quorvel
