// Whether a destination tells letter case apart, found on the drive itself: FAT32, exFAT and
// NTFS sticks do not, nor do case-folding folders of ext4, and the file-system type alone does
// not say which folder is which.
#pragma once

#include <optional>

namespace quorvel {

// Makes a probe file of a fresh name in the open folder `folder`, looks for it in the other
// letter case and removes it. True when the folder ignores case, false when it tells case
// apart, none when no probe could be made (a read-only or full drive).
[[nodiscard]] std::optional<bool> folder_ignores_letter_case(int folder);

}  // namespace quorvel
