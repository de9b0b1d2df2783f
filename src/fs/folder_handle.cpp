// Opening and making folders piece by piece relative to folder handles.
#include "fs/folder_handle.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace quorvel {
namespace {

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string_view trim_trailing_slashes(std::string_view rel) {
  while (rel.size() > 1 && rel.back() == '/') rel.remove_suffix(1);
  return rel;
}

// The longest leading piece of `rel` that the system takes in one call, cut at a "/".
std::size_t piece_end(std::string_view rel) {
  constexpr std::size_t limit = PATH_MAX - 1;
  if (rel.size() <= limit) return rel.size();
  std::size_t cut = rel.rfind('/', limit);
  if (cut == std::string_view::npos || cut == 0) return limit + 1;  // one name too long: the system says so
  return cut;
}

// One lookup of `piece` below `at`. Refusing links, the kernel itself resolves the whole piece
// without following any link and without leaving `at` (openat2); where it lacks openat2, the
// piece is opened one name at a time, none followed.
int open_piece(int at, const std::string& piece, int flags, mode_t mode, Links links) {
  if (links == Links::follow) {
    const int fd = ::openat(at, piece.c_str(), flags, mode);
    return fd < 0 ? -errno : fd;
  }
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, at, piece.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno != ENOSYS) return -errno;
  // One name at a time: every folder on the way opened without following a link.
  std::string_view rest = piece;
  Fd folder(at, false);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (slash == std::string_view::npos) {
      const int last = ::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW, mode);
      return last < 0 ? -errno : last;
    }
    if (name == "..") return -EXDEV;
    const int next = ::openat(folder.get(), name.c_str(), folder_flags | O_NOFOLLOW);
    if (next < 0) return -errno;
    folder = Fd(next);
    rest.remove_prefix(slash + 1);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return ::dup(folder.get());
  }
}

// Walks every piece of `rel` but the last, leaving `at` on the folder that holds it.
int walk_to_last_piece(int base, std::string_view& rel, Fd& at, Links links) {
  at = Fd(base, false);
  for (;;) {
    const std::size_t end = piece_end(rel);
    if (end >= rel.size()) return 0;
    std::string piece(rel.substr(0, end));
    const int fd = open_piece(at.get(), piece, folder_flags, 0, links);
    if (fd < 0) return -fd;
    at = Fd(fd);
    rel.remove_prefix(end);
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  }
}

}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

void Fd::reset() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

std::pair<std::string_view, std::string_view> split_last_name(std::string_view rel) {
  rel = trim_trailing_slashes(rel);
  const auto slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {{}, rel};
  std::string_view folder = rel.substr(0, slash);
  if (folder.empty()) folder = rel.substr(0, 1);  // "/name": the folder is "/"
  return {trim_trailing_slashes(folder), rel.substr(slash + 1)};
}

int open_below(int base, std::string_view rel, int flags, mode_t mode, Fd& out, Links links) {
  Fd at;
  if (int e = walk_to_last_piece(base, rel, at, links)) return e;
  const std::string last(rel.empty() ? std::string_view(".") : rel);
  const int fd = open_piece(at.get(), last, flags | O_CLOEXEC, mode, links);
  if (fd < 0) return -fd;
  out = Fd(fd);
  return 0;
}

int stat_below(int base, std::string_view rel, struct stat& st, Links links) {
  if (links == Links::refuse) {
    // The folder that holds it opened without links, then the name itself looked at as it is.
    auto [folder, name] = split_last_name(rel);
    Fd at;
    if (int e = open_folder_below(base, folder, false, at, links)) return e;
    const std::string leaf(name.empty() ? std::string_view(".") : name);
    return ::fstatat(at.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }
  Fd at;
  if (int e = walk_to_last_piece(base, rel, at, links)) return e;
  const std::string last(rel.empty() ? std::string_view(".") : rel);
  return ::fstatat(at.get(), last.c_str(), &st, 0) == 0 ? 0 : errno;
}

int open_folder_below(int base, std::string_view rel, bool make, Fd& out, Links links) {
  rel = trim_trailing_slashes(rel);
  if (rel.empty()) {
    out = Fd(base, false);
    return 0;
  }
  int err = open_below(base, rel, folder_flags, 0, out, links);
  if (err != ENOENT || !make) return err;
  // Outward from the deepest folder that exists.
  auto [parent, name] = split_last_name(rel);
  if (name.empty() || parent == rel) return err;
  Fd up;
  if (int e = open_folder_below(base, parent, true, up, links)) return e;
  const std::string leaf(name);
  if (::mkdirat(up.get(), leaf.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  const int fd = open_piece(up.get(), leaf, folder_flags, 0, links);
  if (fd < 0) return -fd;
  out = Fd(fd);
  return 0;
}

}  // namespace quorvel
