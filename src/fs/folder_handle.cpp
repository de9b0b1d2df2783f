// Opening and making folders piece by piece relative to folder handles.
#include "fs/folder_handle.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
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

// Walks every piece of `rel` but the last, leaving `at` on the folder that holds it.
int walk_to_last_piece(int base, std::string_view& rel, Fd& at) {
  at = Fd(base, false);
  for (;;) {
    const std::size_t end = piece_end(rel);
    if (end >= rel.size()) return 0;
    std::string piece(rel.substr(0, end));
    int fd = ::openat(at.get(), piece.c_str(), folder_flags);
    if (fd < 0) return errno;
    at = Fd(fd);
    rel.remove_prefix(end);
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  }
}

}  // namespace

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

int open_below(int base, std::string_view rel, int flags, mode_t mode, Fd& out) {
  Fd at;
  if (int e = walk_to_last_piece(base, rel, at)) return e;
  const std::string last(rel.empty() ? std::string_view(".") : rel);
  int fd = ::openat(at.get(), last.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  out = Fd(fd);
  return 0;
}

int stat_below(int base, std::string_view rel, struct stat& st) {
  Fd at;
  if (int e = walk_to_last_piece(base, rel, at)) return e;
  const std::string last(rel.empty() ? std::string_view(".") : rel);
  return ::fstatat(at.get(), last.c_str(), &st, 0) == 0 ? 0 : errno;
}

int open_folder_below(int base, std::string_view rel, bool make, Fd& out) {
  rel = trim_trailing_slashes(rel);
  if (rel.empty()) {
    out = Fd(base, false);
    return 0;
  }
  int err = open_below(base, rel, folder_flags, 0, out);
  if (err != ENOENT || !make) return err;
  // Outward from the deepest folder that exists.
  auto [parent, name] = split_last_name(rel);
  if (name.empty() || parent == rel) return err;
  Fd up;
  if (int e = open_folder_below(base, parent, true, up)) return e;
  const std::string leaf(name);
  if (::mkdirat(up.get(), leaf.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  int fd = ::openat(up.get(), leaf.c_str(), folder_flags);
  if (fd < 0) return errno;
  out = Fd(fd);
  return 0;
}

}  // namespace quorvel
