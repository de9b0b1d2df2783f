// Reading a request's JSON with a nesting limit, in one pass: the read stops at the first level
// too deep, so that no tree of a hostile document (whose copies would recurse) is ever whole.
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
