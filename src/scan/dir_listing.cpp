// POSIX directory reads: the listing's type field classifies, one look on the open folder gives
// the size of regular files only.
#include "scan/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fs/entry_look.h"

namespace quorvel {
namespace {

EntryKind kind_of(EntryLook::Kind k) {
  switch (k) {
    case EntryLook::file: return EntryKind::File;
    case EntryLook::folder: return EntryKind::Folder;
    case EntryLook::link: return EntryKind::Link;
    default: return EntryKind::Other;
  }
}

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Reads one folder whole and closes it before returning, so a walk never holds more than one
// handle. `follow` says whether the folder itself may be a link; `strict` makes a read error
// after the open a failure instead of the end of the listing.
std::expected<std::vector<ListedEntry>, int> read_entries(const char* path, bool follow, bool strict = false) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  std::vector<ListedEntry> entries;
  std::vector<unsigned char> types;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    if (is_dot_or_dotdot(e->d_name)) continue;
    entries.push_back(ListedEntry{e->d_name, EntryKind::Other, 0});
    types.push_back(e->d_type);
  }
  int err = errno;
  // The listing gives kinds but not lengths: each regular file costs one look on the open
  // folder, spread over the pool for large folders.
  look_at_each(entries.size(), [&](std::size_t i) {
    const EntryLook look = look_at_entry(fd, entries[i].name.c_str(), types[i]);
    entries[i].kind = kind_of(look.kind);
    entries[i].size = look.size;
  });
  ::closedir(dir);
  if (strict && err != 0) return std::unexpected(err);
  return entries;
}

void walk_below(std::string& path, bool follow, TreeVisitor& visitor) {
  auto entries = read_entries(path.c_str(), follow);
  if (!entries) return;
  for (const auto& e : *entries)
    if (e.kind == EntryKind::File) visitor.file(e.name, e.size);
  for (const auto& e : *entries) {
    if (e.kind != EntryKind::Folder) continue;
    std::size_t length = path.size();
    if (path.empty() || path.back() != '/') path += '/';
    path += e.name;
    visitor.enter(e.name);
    walk_below(path, false, visitor);
    visitor.leave();
    path.resize(length);
  }
}

}  // namespace

std::optional<std::vector<ListedEntry>> read_folder_entries(const std::filesystem::path& dir) {
  auto entries = read_entries(dir.c_str(), true);
  if (!entries) return std::nullopt;
  return std::move(*entries);
}

std::expected<std::vector<ListedEntry>, std::error_code> read_folder_entries_strict(const std::filesystem::path& dir) {
  auto entries = read_entries(dir.c_str(), true, true);
  if (!entries) return std::unexpected(std::error_code(entries.error(), std::generic_category()));
  return std::move(*entries);
}

bool folder_has_entry(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (is_dot_or_dotdot(e->d_name)) continue;
    found = true;
    break;
  }
  ::closedir(d);
  return found;
}

void walk_tree(const std::filesystem::path& dir, TreeVisitor& visitor) {
  std::string path = dir.native();
  walk_below(path, true, visitor);
}

}  // namespace quorvel
