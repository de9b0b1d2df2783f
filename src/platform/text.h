// Display text of names and paths: UTF-8 with every invalid sequence replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

bool is_valid_utf8(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);
std::string display_text(const std::filesystem::path& p);

}  // namespace quorvel
