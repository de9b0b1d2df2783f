// The media drawer's listing of one level of a wheel's media folder, read afresh from disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_error.h"

namespace quorvel {

struct MediaNode {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  bool in_min = false;
  bool has_children = false;
  std::uint64_t filtered_size = 0;
  std::uint64_t total_files = 0;
  friend bool operator==(const MediaNode&, const MediaNode&) = default;
};

// A sub-level folder that could not be listed.
struct MediaListingError {
  std::filesystem::path folder;
  FsError error;
};

// Without a sub-path: the category folders and loose files of <source>/Media/<wheel>; with one:
// the entries of that folder below it. Sorted by name bytes. A target that is not a folder, or a
// sub-path that would leave the media folder, gives an empty list; only a sub-level folder that
// cannot be listed fails.
[[nodiscard]] std::expected<std::vector<MediaNode>, MediaListingError> list_media_tree(
    const std::filesystem::path& source, const std::string& wheel, const std::optional<std::string>& sub_path);

// The parts of a sub-path ("/" and "\" both separate; empty and "." parts dropped), or none
// when it is absolute, carries a drive or climbs with "..".
std::optional<std::vector<std::string>> media_sub_path_parts(std::string_view sub_path);

// A JSON array of node objects with their members in field order.
std::string media_tree_reply(const std::vector<MediaNode>& nodes);

}  // namespace quorvel
