// Whether a drive takes a write all the way down: a small file made in a folder, written,
// flushed to the drive and removed. A drive that was pulled while its file system stays mounted
// still takes writes into memory; only the flush tells.
#pragma once

#include <filesystem>

namespace quorvel {

// 0 when the folder at `folder` took the probe's data onto its drive, else the errno. The probe
// is named ".qv-write-probe".
[[nodiscard]] int probe_write_reaches_drive(const std::filesystem::path& folder);

// Whether the file system of the open handle `fd` was mounted writable (not read-only).
bool mounted_writable(int fd);

}  // namespace quorvel
