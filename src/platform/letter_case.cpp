// Simple case folding of UTF-8 text through ICU.
#include "platform/letter_case.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvel {

std::string fold_letter_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past one sequence and sets c negative when the bytes are ill-formed; i still
    // advances, so the loop always progresses.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Ill-formed bytes are copied unchanged, so they never fold into a valid name.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    if (c < 0x80) {
      // ASCII is folded without ICU; only A to Z change.
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // Simple default folding maps one code point to one, not the Turkic variant: 'Ä' gives 'ä',
    // and 'I' gives 'i'.
    const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    // U8_APPEND_UNSAFE checks no bounds; U8_MAX_LENGTH bytes hold any code point.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, folded);  // room for any character
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace quorvel
