// Copies one planned file unless the destination already holds one of the same length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

#include "fs/fs_error.h"

namespace quorvel {

struct CopyCopied {
  std::uint64_t bytes = 0;  // the source's length read just before the copy
  friend bool operator==(const CopyCopied&, const CopyCopied&) = default;
};
struct CopySkipped {
  friend bool operator==(const CopySkipped&, const CopySkipped&) = default;
};
struct CopyReplaced {
  std::uint64_t bytes = 0;
  friend bool operator==(const CopyReplaced&, const CopyReplaced&) = default;
};
struct CopyFailed {
  FsError error;
  friend bool operator==(const CopyFailed&, const CopyFailed&) = default;
};

using CopyOutcome = std::variant<CopyCopied, CopySkipped, CopyReplaced, CopyFailed>;

// The data goes to a hidden sibling that is renamed over the destination only once complete,
// with the source's mode and modification time: an interrupted copy never leaves a file of the
// source's length behind, which a rerun would skip as done. The source is only read.
CopyOutcome copy_one_file(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace quorvel
