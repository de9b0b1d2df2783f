// Reads a profile's text directly into a Selection: strict JSON, members in the order in which
// they stand, repeated fields refused, and the line and column in every error.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/selection.h"

namespace quorvel {

// The error is the reader's description followed by " at line L column C".
std::expected<Selection, std::string> parse_profile_json(std::string_view text);

}  // namespace quorvel
