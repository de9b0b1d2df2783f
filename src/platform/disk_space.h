// Free and total space of the drive holding a path (GetDiskFreeSpaceExW on Windows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvel {

struct DiskSpace {
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;
};

// The path is passed to the system unchanged; none when the system cannot tell.
[[nodiscard]] std::optional<DiskSpace> disk_space(const std::filesystem::path& path);

}  // namespace quorvel
