// Reading a Selection (and ComputeBytesArgs) from a parsed JSON value in its two shapes, and
// writing it as compact or pretty JSON text.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "model/selection.h"

namespace quorvel {

std::expected<Selection, std::string> read_selection(const nlohmann::json& value);
std::expected<ComputeBytesArgs, std::string> read_compute_bytes_args(const nlohmann::json& value);

std::string selection_to_compact_json(const Selection& sel);
// Two blanks per level, line feeds, no final line break.
std::string selection_to_pretty_json(const Selection& sel);

}  // namespace quorvel
