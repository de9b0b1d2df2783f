// Where a copy may write: the destination text, its place against the source installation, and
// the folder made ready before the plan is built.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/app_error.h"

namespace quorvel {

// The faults of the text alone: an empty text, or one the system would cut short.
std::optional<AppError> destination_text_fault(const std::string& dest);

// `folder` is `root` or lies below it, part by part as written (empty parts, as after a
// trailing separator, count for nothing). An empty root holds nothing.
bool lexically_at_or_below(const std::filesystem::path& folder, const std::filesystem::path& root);

// The destination folder for a copy of the installation at `source_root`: refused when its text
// is faulty or it lies at or below the source (links resolved as far as they exist), created
// when missing, and refused when it is then the source itself. With `refuse_busy`, a missing
// folder is not made where another copy writes into the folder that would hold it.
Result<std::filesystem::path> prepare_copy_destination(const std::string& dest,
                                                       const std::filesystem::path& source_root,
                                                       bool refuse_busy = true);

// The refusal of a destination that another copy writes into (or into a folder below or above it).
AppError destination_busy_error();

}  // namespace quorvel
