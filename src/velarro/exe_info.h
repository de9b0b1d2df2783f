// The [exe info] section of a wheel's settings file: its ROM folders and ROM extensions.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "velarro/parse_error.h"

namespace quorvel::velarro {

struct ExeInfo {
  std::string rompath;       // "|"-separated ROM folders, as written
  std::string romextension;  // "|"-separated extensions, as written
  friend bool operator==(const ExeInfo&, const ExeInfo&) = default;
};

// The two values of the first [exe info] section (any ASCII case), the last occurrence of each
// key winning; empty where absent. Failure: why the file could not be loaded.
[[nodiscard]] std::expected<ExeInfo, ReadError> read_exe_info(const std::filesystem::path& ini_file);

// The same rule on the text of a file.
[[nodiscard]] std::expected<ExeInfo, ParseError> parse_exe_info(std::string_view text);

}  // namespace quorvel::velarro
