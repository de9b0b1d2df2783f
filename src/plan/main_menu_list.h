// The wheel lists of generated main-menu files: the selected names, the merge with a
// destination's list, and the exact file text.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/selection.h"

namespace quorvel {

using NameSet = std::set<std::string>;  // byte order, exact spelling

// Names whose WheelSel is checked.
NameSet checked_wheel_names(const std::map<std::string, WheelSel>& wheels);
// The names with A-Z folded to a-z; names differing only so become one.
NameSet lowercase_name_set(const NameSet& names);
// The names of `list` that are members of `set`, in the list's order.
std::vector<std::string> filter_names_in_set(const std::vector<std::string>& list, const NameSet& set);
// "<?xml ...?>", "<menu>", one "  <game name=\"...\"/>" per name, "</menu>", each ended by LF.
std::string render_main_menu_xml(const std::vector<std::string>& names);

// The wheel names of a main-menu file; empty when it cannot be read for any reason.
std::vector<std::string> read_main_menu_or_empty(const std::filesystem::path& file);

// As read_main_menu_or_empty, but tells a file that is absent (an empty list) from one that
// exists and cannot be read or parsed (none), so that a plan never replaces a list it could
// not read with one that has lost its wheels.
std::optional<std::vector<std::string>> read_main_menu_if_readable(const std::filesystem::path& file);

}  // namespace quorvel
