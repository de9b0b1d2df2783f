// Creates a folder with its missing parents; a folder that is already there is no error.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/fs_error.h"

namespace quorvel {

class HeldFolder;

// Success also when the creation meets something that exists already, even a file: the copy
// that follows then fails with the system's own error. Below `held`, the folders are made
// relative to its handle. Paths of any length work.
[[nodiscard]]
std::expected<void, FsError> ensure_dir(const std::filesystem::path& folder, const HeldFolder* held = nullptr);

}  // namespace quorvel
