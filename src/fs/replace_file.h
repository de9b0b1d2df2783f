// Writing a whole file in place of another: data into a hidden sibling, then one rename, so
// that readers and reruns only ever see the old file or the complete new one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "fs/fs_error.h"

namespace quorvel {

// Copies the open file `src_fd` to `dst`, giving the new file `mode` and the times `times`
// (atime, mtime) when they are not null. `dst`'s folder must exist.
std::expected<void, FsError> replace_with_copy(int src_fd, const std::filesystem::path& dst, unsigned mode,
                                               const struct timespec* times);

// Writes `contents` as the whole of `dst`, creating or replacing it (mode 0666 less umask).
std::expected<void, FsError> replace_with_text(const std::filesystem::path& dst, std::string_view contents);

}  // namespace quorvel
