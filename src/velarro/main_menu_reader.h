// Reads the wheel names of a Main Menu.xml: the name attributes of its game elements.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace quorvel::velarro {

struct MainMenuError {
  // The file could not be opened.
  struct Io {
    std::error_code code;
    std::string message;  // the system's error text
  };
  // Reading or parsing failed after the file was opened: "at pos {}: {}".
  struct Xml {
    std::string text;
  };
  std::variant<Io, Xml> value;
};

// The scan's message for the error: "io: {}" or "xml: {}".
std::string main_menu_error_message(const MainMenuError& error);

// Wheel names in document order, without empty names and repeats (compared exactly).
std::expected<std::vector<std::string>, MainMenuError> read_main_menu_wheels(const std::filesystem::path& file);

// The same rules on a document in memory (an Io failure cannot happen here).
std::expected<std::vector<std::string>, MainMenuError> parse_main_menu_wheels(std::string_view xml);

}  // namespace quorvel::velarro
