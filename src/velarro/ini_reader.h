// A small INI reader for the front-end's settings files: no escapes, no quotes, "=" or ":" as
// separators, keys that may run across lines, repeated sections kept apart.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velarro/parse_error.h"

namespace quorvel::velarro {

struct IniProperty {
  std::string key;
  std::string value;
  friend bool operator==(const IniProperty&, const IniProperty&) = default;
};

struct IniSection {
  std::optional<std::string> name{};  // none: the keys before the first header
  std::vector<IniProperty> properties{};
  friend bool operator==(const IniSection&, const IniSection&) = default;
};

struct IniDocument {
  std::vector<IniSection> sections{};  // in file order
};

// Parses the text of a whole file. Failure: what is wrong and where.
[[nodiscard]] std::expected<IniDocument, ParseError> parse_ini(std::string_view text);

}  // namespace quorvel::velarro
