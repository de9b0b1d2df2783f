// Lists and paths in the scan log as quoted literals: ["Settings", "Settings_Linux"].
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The text in double quotes with backslash, double quote and control characters escaped.
std::string debug_quoted(std::string_view text);

// "[" + quoted items joined by ", " + "]".
std::string debug_list(const std::vector<std::string>& items);
// Paths as their display text.
std::string debug_list(const std::vector<std::filesystem::path>& paths);

}  // namespace quorvel
