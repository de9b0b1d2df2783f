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

// `text` for a line of a log: control characters (C0, DEL and C1) written as append_escaped
// writes them ("\n", "\t", "\u{1b}", "\u{85}", ...), so that a file name can never split or fake
// a line. Everything else stays as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace quorvel
