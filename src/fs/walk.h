// Folder walks by the house conventions: kinds from the listing without following links,
// only regular files count, links are neither counted nor entered, errors skip quietly. Each
// folder is opened relative to its parent's handle, so depth and path length set no limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/folder_listing.h"

namespace quorvel {

// Receives what a walk meets, depth first in listing order; names are raw bytes.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  virtual void file(std::string_view name, std::uint64_t size) = 0;
  virtual void enter(std::string_view) {}
  virtual void leave() {}
  // A folder, or an entry in one, that could not be read (its errno); the walk goes on without it.
  virtual void unreadable(int) {}
};

// Walks everything below `root` on the calling thread (the start is followed when it is a
// link; links below it are neither counted nor entered). Folders that cannot be opened
// contribute nothing. One handle is open per level of the folder being read.
void walk_tree(const std::filesystem::path& root, TreeVisitor& visitor);
// The same for the subfolder `name` of an open folder (followed when it is a link).
void walk_tree_at(const FolderHandle& parent, const std::string& name, TreeVisitor& visitor);

// A folder a walk passes over wherever it lies (the destination of a copy): the folder whose
// path, as the walk's start joined with the names the listings give, is `identity`, or whose
// device and inode numbers are `id` where the drive keeps those.
struct SkippedFolder {
  std::optional<FolderId> id{};
  std::filesystem::path identity{};
};

struct WalkedFile {
  std::string rel;  // relative to the walked folder, names joined by "/", as the listing gave them
  std::uint64_t size = 0;
};

// Every regular file below `root` at any depth, depth first, in listing order (a folder's
// files right after the folder itself), with its path relative to `root` and its length (0
// when unreadable). The start is entered even when it is a link to a folder; links below it
// are not. The folder `skip` is passed over wherever it lies, the start included. The folders
// are read in parallel on the data-parallel pool; the order is the one a one-thread walk gives.
std::vector<WalkedFile> walked_files(const std::filesystem::path& root, const SkippedFolder& skip = {});

// The same files, handed to `visit` one by one in that order on the calling thread.
void walk_files(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::path& rel, std::uint64_t size)>& visit);

}  // namespace quorvel
