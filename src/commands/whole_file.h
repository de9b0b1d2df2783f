// Whole-file reading for the small files of the profile store (and, through the platform read,
// the check that a path can reach the system unchanged).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "model/app_error.h"
#include "platform/file_read.h"

namespace quorvel {

// A profile is a selection of a few kilobytes; a larger file is not one.
inline constexpr std::size_t kMaxProfileFileBytes = 16u << 20;

// The whole file as bytes; `io` with `file` as path when it cannot be read (a pipe, a device or
// a folder in its place, or a file above the cap, included).
Result<std::string> read_profile_bytes(const std::filesystem::path& file);

}  // namespace quorvel
