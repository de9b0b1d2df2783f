// Unicode rules on UTF-8 text: white space (trims) and lower-casing (ROM folder keys and the
// learned ROM path pattern).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::velarro {

// True for characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode white space. Invalid UTF-8 bytes are not white
// space and stay.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_start_unicode(std::string_view text);

// Lower-case form by the root locale's rules (context-sensitive mappings included). Invalid
// sequences become U+FFFD.
std::string unicode_lowercase(std::string_view text);

// Byte offsets where each character of `text` starts, followed by text.size(): the cut points
// of whole characters. An invalid byte counts as a character of its own.
std::vector<std::size_t> character_boundaries(std::string_view text);

}  // namespace quorvel::velarro
