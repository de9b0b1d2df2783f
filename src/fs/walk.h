// Folder walks by the house conventions: kinds from the listing without following links,
// only regular files count, links are neither counted nor entered, errors skip quietly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace quorvel {

enum class EntryType { file, folder, link, other };

struct FolderEntry {
  std::filesystem::path path;  // the folder joined with the entry's own name
  EntryType kind;              // the entry's own type, links not followed
};

// One level of `folder` in the file system's order; an unreadable folder lists nothing and an
// unreadable entry is left out.
std::vector<FolderEntry> list_entries(const std::filesystem::path& folder);

// Every regular file below `root` at any depth, depth first, in listing order, with its path
// relative to `root` and its length (0 when unreadable). The start is entered even when it is
// a link to a folder; links below it are not.
void walk_files(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::path& rel, std::uint64_t size)>& visit);

// Tests and lengths that follow links; what cannot be read is absent or 0.
bool is_folder(const std::filesystem::path& p);
bool is_file(const std::filesystem::path& p);  // exists and is not a folder
std::uint64_t file_length(const std::filesystem::path& p);

}  // namespace quorvel
