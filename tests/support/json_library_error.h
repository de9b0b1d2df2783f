// What nlohmann's own reader says of a text it refuses: the words a refusal must repeat.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::test {

// The library's parse error text; for a text it accepts, that text written back instead.
inline std::string library_parse_error(const std::string& text) {
  try {
    return nlohmann::json::parse(text).dump();
  } catch (const nlohmann::json::parse_error& e) {
    return e.what();
  }
}

}  // namespace quorvel::test
