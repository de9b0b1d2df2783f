// Folder walks by the house conventions: kinds from the listing without following links,
// only regular files count, links are neither counted nor entered, errors skip quietly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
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

struct WalkedFile {
  std::string rel;  // relative to the walked folder, names joined by "/", as the listing gave them
  std::uint64_t size = 0;
};

// Every regular file below `root` at any depth, depth first, in listing order (a folder's
// files right after the folder itself), with its path relative to `root` and its length (0
// when unreadable). The start is entered even when it is a link to a folder; links below it
// are not. The folders are read in parallel on the data-parallel pool; the order is the one a
// one-thread walk gives.
std::vector<WalkedFile> walked_files(const std::filesystem::path& root);

// The same files, handed to `visit` one by one in that order on the calling thread.
void walk_files(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::path& rel, std::uint64_t size)>& visit);

// What a path is with links followed, from one look at its metadata: a folder; a file
// (anything else that exists) with its length when it is a regular file, else 0; or absent
// when it cannot be read.
struct FollowedKind {
  enum Type { absent, file, folder } type = absent;
  std::uint64_t size = 0;
};
FollowedKind followed_kind(const std::filesystem::path& p);

// Tests and lengths that follow links; what cannot be read is absent or 0.
bool is_folder(const std::filesystem::path& p);
bool is_file(const std::filesystem::path& p);  // exists and is not a folder
std::uint64_t file_length(const std::filesystem::path& p);

}  // namespace quorvel
