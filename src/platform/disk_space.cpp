// statvfs-based free space: what the caller may still write, and the volume's size.
#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace quorvel {

std::optional<DiskSpace> disk_space(const std::filesystem::path& path) {
  struct statvfs st {};
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return DiskSpace{.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize,
                   .total_bytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize};
}

}  // namespace quorvel
