// Unicode white space and lower-casing through ICU.
#include "velarro/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quorvel::velarro {
namespace {

// The character starting at byte i (advancing i), or a negative value for an invalid sequence.
UChar32 next_char(std::string_view text, std::size_t& i) {
  // U8_NEXT reads one character within the text's length and moves pos past it.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t pos = static_cast<int32_t>(i);
  const auto length = static_cast<int32_t>(text.size());
  UChar32 c;
  U8_NEXT(s, pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

UChar32 prev_char(std::string_view text, std::size_t& end) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto pos = static_cast<int32_t>(end);
  UChar32 c;
  // U8_PREV steps end back to the start of the character before it, never below offset 0, and
  // gives a negative value for an invalid sequence.
  U8_PREV(s, 0, pos, c);
  end = static_cast<std::size_t>(pos);
  return c;
}

}  // namespace

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_start_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = next_char(text, next);
    // An invalid sequence stops the trim, just as a non-white character would.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  return text.substr(begin);
}

std::string_view trim_unicode(std::string_view text) {
  text = trim_start_unicode(text);
  const std::size_t begin = 0;
  std::size_t end = text.size();
  // Walks back one whole character at a time from the end of the start-trimmed text.
  while (end > begin) {
    std::size_t prev = end;
    UChar32 c = prev_char(text, prev);
    if (c < 0 || !u_isUWhiteSpace(c) || prev < begin) break;
    end = prev;
  }
  return text.substr(begin, end - begin);
}

std::string unicode_lowercase(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same whatever the user's locale is.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::size_t> character_boundaries(std::string_view text) {
  std::vector<std::size_t> cuts;
  cuts.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    cuts.push_back(i);
    std::size_t next = i;
    next_char(text, next);
    // The guard makes each step move forward by at least one byte. Example: "aé" (bytes 61 C3 A9)
    // gives 0, 1, 3.
    i = next > i ? next : i + 1;
  }
  cuts.push_back(text.size());
  return cuts;
}

}  // namespace quorvel::velarro
