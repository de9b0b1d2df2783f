// Whole-file reading for the small files of the profile store, and the check that a path can
// reach the system unchanged.
#pragma once

#include <filesystem>
#include <string>

#include "model/app_error.h"

namespace quorvel {

// The whole file as bytes; `io` with `file` as path when it cannot be read.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// A path holding a NUL byte would reach the system cut short, naming another file.
bool path_is_representable(const std::filesystem::path& p);

}  // namespace quorvel
