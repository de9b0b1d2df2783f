// POSIX directory reads: readdir's type field classifies, fstatat on the open folder gives the
// size of regular files only.
#include "scan/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace quorvel {
namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

EntryKind kind_of_dirent(int dir_fd, const dirent& e) {
  switch (e.d_type) {
    case DT_LNK: return EntryKind::Link;
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    case DT_UNKNOWN: {
      // Some file systems leave the type out of the listing; ask without following links.
      struct stat st;
      if (::fstatat(dir_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
      return kind_of_mode(st.st_mode);
    }
    default: return EntryKind::Other;
  }
}

std::uint64_t file_size_at(int dir_fd, const char* name) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// The listing gives kinds but not lengths, so each regular file costs one fstatat on the open
// folder. Large folders (a ROM folder of thousands of files) spread those calls over the pool.
void fill_sizes(int dir_fd, std::vector<ListedEntry>& entries) {
  constexpr std::size_t chunk = 128;
  auto fill = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (entries[i].kind == EntryKind::File) entries[i].size = file_size_at(dir_fd, entries[i].name.c_str());
  };
  if (entries.size() < 2 * chunk) return fill(0, entries.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), chunk),
                    [&](const tbb::blocked_range<std::size_t>& r) { fill(r.begin(), r.end()); });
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
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    if (is_dot_or_dotdot(e->d_name)) continue;
    entries.push_back(ListedEntry{e->d_name, kind_of_dirent(fd, *e), 0});
  }
  int err = errno;
  fill_sizes(fd, entries);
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
