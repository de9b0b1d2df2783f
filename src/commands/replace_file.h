// Whole-file reads and writes for small files that must never be left half-written: a new
// content is written beside the file and renamed over it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/app_error.h"

namespace quorvel {

// Writes `contents` to a new hidden file in the same folder, flushes it to disk and renames it
// over `file`; on any failure the temporary file is removed and `file` is as it was. Errors
// are `io` with `file` as path.
Result<void> replace_file(const std::filesystem::path& file, std::string_view contents);

// The whole file as bytes; `io` with `file` as path when it cannot be read.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// A path holding a NUL byte would reach the system cut short, naming another file.
bool path_is_representable(const std::filesystem::path& p);

}  // namespace quorvel
