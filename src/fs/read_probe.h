// Whether a drive still gives data that no cache holds: a drive pulled while its file system
// stays mounted goes on answering listings and reads of what is cached; only a read that must
// reach it tells.
#pragma once

#include <filesystem>

namespace quorvel {

// 0 when the last block of the file at `file` was read from its drive past the page cache
// (O_DIRECT; where that is refused, its cached pages dropped first), else the errno. The last
// block, because a copy that failed part way read the blocks before the failure, which a cache
// below the file system (a loop device's file, a FUSE driver's device) may still hold. A file
// that is empty or not a regular file reads nothing: 0.
int probe_read_reaches_drive(const std::filesystem::path& file);

}  // namespace quorvel
