// Display text of names and paths: UTF-8 with every invalid sequence replaced by U+FFFD; the
// escapes of quoted texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

bool is_valid_utf8(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);
std::string display_text(const std::filesystem::path& p);

// Appends `c` as the log lines and refused-name messages quote it: \\ \" \t \r \n \0 for those,
// \u{hex} for any other. The caller decides which characters are escaped at all.
void append_escaped(std::string& out, char32_t c);

}  // namespace quorvel
