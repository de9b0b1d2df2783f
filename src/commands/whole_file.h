// Whole-file reading for the small files of the profile store, and the check that a path can
// reach the system unchanged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "model/app_error.h"

namespace quorvel {

// A profile is a selection of a few kilobytes; a larger file is not one.
inline constexpr std::size_t kMaxProfileFileBytes = 16u << 20;

// The whole file as bytes; `io` with `file` as path when it cannot be read (a pipe, a device or
// a folder in its place, or a file above the cap, included).
Result<std::string> read_profile_bytes(const std::filesystem::path& file);

// A path holding a NUL byte would reach the system cut short, naming another file.
bool path_is_representable(const std::filesystem::path& p);

}  // namespace quorvel
