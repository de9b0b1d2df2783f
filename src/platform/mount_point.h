// Device roots on this platform: the mount point of the file system that holds a path, and
// whether it is still mounted there.
#pragma once

#include <filesystem>

namespace quorvel {

// The highest folder at or above `path` (links resolved; a missing path is judged by its
// deepest existing folder) on the same device as it: where its file system is mounted.
std::filesystem::path mount_point_of(const std::filesystem::path& path);

// True when `root` is a folder that is still a mount point (its device differs from its
// parent folder's); "/" always is.
[[nodiscard]] bool mount_point_present(const std::filesystem::path& root);

}  // namespace quorvel
