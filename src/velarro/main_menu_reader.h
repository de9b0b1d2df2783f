// Reads the wheel names of a Main Menu.xml: the name attributes of its game elements.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velarro/parse_error.h"

namespace quorvel::velarro {

// The scan's message for the error: "io: {}" or "xml: {}".
std::string main_menu_error_message(const ReadError& error);

// Wheel names in document order, without empty names and repeats (compared exactly).
[[nodiscard]]
std::expected<std::vector<std::string>, ReadError> read_main_menu_wheels(const std::filesystem::path& file);

// The same rules on a document in memory (an Io failure cannot happen here).
[[nodiscard]] std::expected<std::vector<std::string>, ReadError> parse_main_menu_wheels(std::string_view xml);

}  // namespace quorvel::velarro
