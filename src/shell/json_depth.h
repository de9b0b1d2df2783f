// Reading a request's JSON with a nesting limit: a pre-scan that counts depth without building
// anything, so that a hostile document is refused before any tree (whose copies and teardown
// would recurse) exists.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

// The parsed document, or the reason it is refused: not JSON (the reader's text), or nested
// deeper than `max_depth` arrays and objects.
std::expected<nlohmann::json, std::string> parse_json_within_depth(std::string_view text, std::size_t max_depth);

}  // namespace quorvel
