// POSIX listings: the type field classifies, one look on the open folder gives a length; long
// paths are opened piece by piece through the folder handles.
#include "fs/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>


#include <cerrno>
#include <deque>
#include <iterator>
#include <random>
#include <string>

#include "fs/drive_faults.h"
#include "fs/folder_handle.h"
#include "platform/work_pool.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The length and kind from one look without following links.
void look_at(int dir_fd, DirEntry& e, unsigned char d_type) {
  if (d_type == DT_DIR) {
    e.kind = EntryKind::folder;
    return;
  }
  if (d_type != DT_UNKNOWN && d_type != DT_REG && d_type != DT_LNK) {
    e.kind = EntryKind::other;
    return;
  }
  e.kind = d_type == DT_REG ? EntryKind::file : d_type == DT_LNK ? EntryKind::link : EntryKind::other;
  struct stat st {};
  if (::fstatat(dir_fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    e.error = errno;
    return;
  }
  if (S_ISREG(st.st_mode)) e.kind = EntryKind::file;
  else if (S_ISDIR(st.st_mode)) e.kind = EntryKind::folder;
  else if (S_ISLNK(st.st_mode)) e.kind = EntryKind::link;
  else e.kind = EntryKind::other;
  if (e.kind == EntryKind::file || e.kind == EntryKind::link) e.size = static_cast<std::uint64_t>(st.st_size);
}

// Entries are looked at in runs of this many, each run on the pool as soon as it is read, so
// that the looks of a large folder overlap with the reading of the rest.
constexpr std::size_t look_run = 256;

struct ListedRun {
  std::vector<DirEntry> entries;
  std::vector<unsigned char> types;
};

Followed followed_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return {Followed::folder};
  const bool regular = S_ISREG(st.st_mode);
  return {Followed::file, regular ? static_cast<std::uint64_t>(st.st_size) : 0, regular};
}

}  // namespace

std::expected<FolderHandle, FsError> open_folder(const fs::path& path) {
  // An empty path names nothing, as for open(2); the piecewise open would take it for ".".
  if (path.empty()) return std::unexpected(fs_error_from_errno(ENOENT));
  Fd fd;
  if (int err = open_below(AT_FDCWD, path.native(), folder_flags, 0, fd)) return std::unexpected(fs_error_from_errno(err));
  return FolderHandle(fd.release());
}

std::expected<FolderHandle, FsError> open_subfolder(const FolderHandle& parent, const std::string& name) {
  FolderHandle h(::openat(parent.fd(), name.c_str(), folder_flags | O_NOFOLLOW));
  if (!h) return std::unexpected(fs_error_from_errno(errno));
  return h;
}

std::expected<FolderHandle, FsError> open_subfolder_followed(const FolderHandle& parent, const std::string& name) {
  FolderHandle h(::openat(parent.fd(), name.c_str(), folder_flags));
  if (!h) return std::unexpected(fs_error_from_errno(errno));
  return h;
}

std::expected<std::vector<DirEntry>, FsError> list_open_folder(const FolderHandle& folder, bool strict,
                                                               int* read_error) {
  // The stream reads through a copy of the handle, which stays open for looks and opens.
  const int copy = ::dup(folder.fd());
  if (copy < 0) return std::unexpected(fs_error_from_errno(errno));
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    const int err = errno;
    ::close(copy);
    return std::unexpected(fs_error_from_errno(err));
  }
  ::rewinddir(dir);
  std::deque<ListedRun> runs(1);  // a deque: a run being looked at never moves
  TaskGroup looks;
  const auto look_run_at = [&](ListedRun& run) {
    for (std::size_t i = 0; i < run.entries.size(); ++i) look_at(folder.fd(), run.entries[i], run.types[i]);
  };
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      err = errno;
      break;
    }
    if (is_dot_or_dotdot(e->d_name)) continue;
    runs.back().entries.push_back(DirEntry{e->d_name});
    runs.back().types.push_back(e->d_type);
    if (runs.back().entries.size() == look_run) {
      looks.run([&, run = &runs.back()] { look_run_at(*run); });
      runs.emplace_back();
    }
  }
  ::closedir(dir);
  // A folder smaller than one run is looked at here, without the pool.
  look_run_at(runs.back());
  looks.wait();
  if (strict && err != 0) return std::unexpected(fs_error_from_errno(err));
  if (read_error) *read_error = err;
  if (runs.size() == 1) return std::move(runs.front().entries);
  std::vector<DirEntry> entries;
  entries.reserve((runs.size() - 1) * look_run + runs.back().entries.size());
  for (auto& run : runs) std::move(run.entries.begin(), run.entries.end(), std::back_inserter(entries));
  return entries;
}

std::optional<std::vector<DirEntry>> list_folder(const fs::path& path, DriveFaults* faults) {
  auto folder = open_folder(path);
  if (!folder) {
    if (faults) faults->note(folder.error().code.value(), path);
    return std::nullopt;
  }
  int read_error = 0;
  auto entries = list_open_folder(*folder, false, &read_error);
  if (!entries) {
    if (faults) faults->note(entries.error().code.value(), path);
    return std::nullopt;
  }
  if (faults) {
    faults->note(read_error, path);
    for (const auto& e : *entries) faults->note(e.error, path);
  }
  return std::move(*entries);
}

int probe_folder(const fs::path& path, bool follow_last, bool write) {
  Fd folder;
  auto [parent, name] = split_last_name(path.native());
  int err = 0;
  if (follow_last || name.empty()) {
    err = open_below(AT_FDCWD, path.native(), O_RDONLY | O_DIRECTORY, 0, folder);
  } else {
    Fd up;
    err = open_folder_below(AT_FDCWD, parent, false, up);
    if (err == 0) err = open_below(up.ok() ? up.get() : AT_FDCWD, name, O_RDONLY | O_DIRECTORY, 0, folder, Links::refuse);
  }
  if (err) return err;
  alignas(8) char buffer[1024];
  if (::syscall(SYS_getdents64, folder.get(), buffer, sizeof buffer) < 0) return errno;
  if (!write) return 0;
  std::random_device rd;
  const std::string probe = ".qv-probe-" + std::to_string(rd()) + std::to_string(rd());
  const int fd = ::openat(folder.get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  ::close(fd);
  return ::unlinkat(folder.get(), probe.c_str(), 0) == 0 ? 0 : errno;
}

bool folder_has_entry(const FolderHandle& folder) {
  const int copy = ::dup(folder.fd());
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (is_dot_or_dotdot(e->d_name)) continue;
    found = true;
    break;
  }
  ::closedir(dir);
  return found;
}

Followed followed_kind(const fs::path& p) {
  struct stat st {};
  if (p.empty() || stat_below(AT_FDCWD, p.native(), st) != 0) return {};
  return followed_of(st);
}

Followed followed_kind(const fs::path& p, DriveFaults& faults) {
  struct stat st {};
  if (p.empty()) return {};
  if (int err = stat_below(AT_FDCWD, p.native(), st)) {
    faults.note(err, p);
    return {};
  }
  return followed_of(st);
}

Followed followed_kind_at(const FolderHandle& parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent.fd(), name.c_str(), &st, 0) != 0) return {};
  return followed_of(st);
}

bool is_folder(const fs::path& p) { return followed_kind(p).kind == Followed::folder; }

bool is_folder(const fs::path& p, DriveFaults& faults) { return followed_kind(p, faults).kind == Followed::folder; }

bool is_file(const fs::path& p) { return followed_kind(p).kind == Followed::file; }

std::uint64_t file_length(const fs::path& p) { return followed_kind(p).size; }

std::optional<FolderId> folder_id(const fs::path& p) {
  auto folder = open_folder(p);
  if (!folder) return std::nullopt;
  return folder_id(*folder);
}

std::optional<FolderId> folder_id(const FolderHandle& folder) {
  struct stat st {};
  if (::fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

}  // namespace quorvel
