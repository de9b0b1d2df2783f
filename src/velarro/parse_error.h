// The failures of the readers of the front-end's files (XML, INI): a text that does not parse,
// with where it was met and what is wrong, or a file that could not be opened.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/fs_error.h"

namespace quorvel::velarro {

struct ParseError {
  std::uint64_t position = 0;  // byte offset where the failure was met
  std::string message;
  // "at pos {}: {}".
  std::string text() const;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct ReadError {
  // The file could not be opened or read (FsError), or reading or parsing failed after it was
  // opened (ParseError).
  std::variant<FsError, ParseError> value;
};

}  // namespace quorvel::velarro
