// Size caps of the installation's small files: anything larger is not one of them and counts as
// unreadable, so a huge file (or a device) in such a file's place cannot exhaust memory.
#pragma once

#include <cstddef>

namespace quorvel::velarro {

// Settings and launcher files are a few kilobytes.
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;
// One line of a launcher file: a list of folders, never near this long.
inline constexpr std::size_t kMaxLauncherLineBytes = 1u << 20;

}  // namespace quorvel::velarro
