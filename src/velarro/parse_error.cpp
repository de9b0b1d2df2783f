// The text of a reader's failure.
#include "velarro/parse_error.h"

#include <fmt/format.h>

namespace quorvel::velarro {

std::string ParseError::text() const { return fmt::format("at pos {}: {}", position, message); }

}  // namespace quorvel::velarro
