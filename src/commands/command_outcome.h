// What a command body hands back to the dispatcher: the reply's compact JSON text, the
// AppError of the body, or the shell's text for a result that could not be written as JSON.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "model/app_error.h"

namespace quorvel {

struct WriteFailure {
  std::string description;
};

using CommandFailure = std::variant<AppError, WriteFailure>;
using Outcome = std::expected<std::string, CommandFailure>;

inline Outcome command_error(AppError e) { return std::unexpected(CommandFailure(std::move(e))); }
inline Outcome write_failed(std::string d) { return std::unexpected(CommandFailure(WriteFailure{std::move(d)})); }
inline Outcome reply_null() { return std::string("null"); }

}  // namespace quorvel
