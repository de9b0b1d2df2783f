// Reads the number of an artwork slot name.
#include "velarro/artwork_name.h"

#include "velarro/ascii_case.h"

namespace quorvel::velarro {

ArtworkSet full_artwork_set() { return {1, 2, 3, 4}; }

std::vector<std::uint8_t> artwork_list(const ArtworkSet& set) { return {set.begin(), set.end()}; }

std::optional<std::uint8_t> parse_u8_decimal(std::string_view text) {
  // Only one '+' is dropped. "++1" fails on the second '+', and "+" alone leaves an empty text,
  // which gives nullopt.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after every digit keeps `value` at or below 255 before the next multiply, so it
    // cannot overflow. "256" fails on its last digit, while "0255" gives 255.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> artwork_number(std::string_view name) {
  if (!starts_with_ignore_ascii_case(name, "artwork")) return std::nullopt;
  // 7 is the length of "artwork". "ARTWORK3" gives 3, and "artwork" alone gives nullopt.
  return parse_u8_decimal(name.substr(7));
}

}  // namespace quorvel::velarro
