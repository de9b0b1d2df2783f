// Artwork slot names: "artwork" followed by a small decimal number, as theme elements and as
// the Images\Artwork<N> media folders.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace quorvel::velarro {

// The artwork slots 1 to 4 that a wheel's default theme uses.
using ArtworkSet = std::set<std::uint8_t>;

// {1, 2, 3, 4}: the set of a wheel without a readable theme description.
ArtworkSet full_artwork_set();

std::vector<std::uint8_t> artwork_list(const ArtworkSet& set);

// An unsigned 8-bit decimal: an optional single "+", then one or more digits and nothing else,
// at most 255 (leading zeros allowed).
std::optional<std::uint8_t> parse_u8_decimal(std::string_view text);

// N when `name` is "artwork" (any ASCII case) followed by parse_u8_decimal's number N.
std::optional<std::uint8_t> artwork_number(std::string_view name);

}  // namespace quorvel::velarro
