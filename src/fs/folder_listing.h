// Folder listings for every walk and listing: entry kinds from the directory itself (links never
// followed to classify), lengths from one look at the entry, folders opened relative to handles
// so that a path of any length can be read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fs/folder_handle.h"
#include "platform/fs_error.h"

namespace quorvel {

enum class EntryKind { file, folder, link, other };

struct DirEntry {
  std::string name;  // the name's bytes as the file system gave them
  EntryKind kind = EntryKind::other;
  // The entry's own length (links not followed) for files and links; 0 for the rest and when it
  // cannot be read.
  std::uint64_t size = 0;
  int error = 0;  // the errno of the look at the entry, when it failed
};

class DriveFaults;

// Opens the folder at `path`, following links on the way and at the end; a path too long for
// one lookup is opened component by component. The error is the failed system call's.
[[nodiscard]] std::expected<FolderHandle, FsError> open_folder(const std::filesystem::path& path);
// Opens `name` in `parent`; a link is never followed.
[[nodiscard]] std::expected<FolderHandle, FsError> open_subfolder(const FolderHandle& parent, const std::string& name);
// The same with the link followed when `name` is one.
[[nodiscard]]
std::expected<FolderHandle, FsError> open_subfolder_followed(const FolderHandle& parent, const std::string& name);

// One level of an open folder in the file system's order (the handle is read to its end).
// Unreadable entries keep the kind the listing gave them with length 0; with `strict` a read
// error after the open is the error instead of the end of the list. Without `strict`, that
// error goes to `read_error` when given (0 when the list ended normally).
[[nodiscard]]
std::expected<std::vector<DirEntry>, FsError> list_open_folder(const FolderHandle& folder, bool strict = false,
                                                               int* read_error = nullptr);

// One level of `path` (followed when it is a link); none when it cannot be opened. Failures that
// may mean the drive went away (the open, the read, a look at an entry) go to `faults` when given.
[[nodiscard]] std::optional<std::vector<DirEntry>> list_folder(const std::filesystem::path& path,
                                                               DriveFaults* faults = nullptr);

// Whether listing the folder yields at least one entry; false when it cannot be listed.
bool folder_has_entry(const FolderHandle& folder);

// Opens the folder at `path` afresh (its last name not followed unless `follow_last`) and reads
// the start of its listing; with `write`, also makes and removes a file of a fresh name in it:
// 0 when that works, else the errno. A drive that still answers `stat` and lists what it holds
// in memory, but whose file system has stopped (a dead controller), fails the write.
[[nodiscard]] int probe_folder(const std::filesystem::path& path, bool follow_last, bool write);

// What a path is with links followed: a folder; a file (anything else that exists) with its
// length when it is a regular file, else 0; or absent when it cannot be read.
struct Followed {
  enum Kind { absent, file, folder } kind = absent;
  std::uint64_t size = 0;
  bool regular = false;  // a file that is a regular file (no device, pipe or socket)
};
Followed followed_kind(const std::filesystem::path& p);
// The same, a failure that may mean the drive went away noted in `faults`.
Followed followed_kind(const std::filesystem::path& p, DriveFaults& faults);
Followed followed_kind_at(const FolderHandle& parent, const std::string& name);

// Tests and lengths that follow links; what cannot be read is absent or 0.
bool is_folder(const std::filesystem::path& p);
bool is_folder(const std::filesystem::path& p, DriveFaults& faults);
bool is_file(const std::filesystem::path& p);  // exists and is not a folder
std::uint64_t file_length(const std::filesystem::path& p);

// The identity of a folder, so that a walk can pass over one folder however it is reached.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};
[[nodiscard]] std::optional<FolderId> folder_id(const std::filesystem::path& p);
[[nodiscard]] std::optional<FolderId> folder_id(const FolderHandle& folder);

}  // namespace quorvel
