// flock on the destination and each folder up to the root, climbing by ".." from the opened
// destination, so that links and other spellings of its path reach the same folders.
#include "fs/destination_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace quorvel {
namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t max_depth = 4096;

// False only when another holder refuses the lock; a descriptor that takes no lock is passed.
bool try_lock(const Fd& fd, bool exclusive) {
  if (::flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

// The folder above `at`: opened for reading where that is allowed, else only as a place to climb
// from (no lock can be had on it).
Fd open_parent(const Fd& at, bool& lockable) {
  Fd up(::openat(at.get(), "..", dir_flags));
  lockable = up.ok();
  if (!up.ok()) up = Fd(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return up;
}

bool same_folder(const Fd& a, const Fd& b) {
  struct stat sa {}, sb {};
  return ::fstat(a.get(), &sa) == 0 && ::fstat(b.get(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<DestinationLock> DestinationLock::lock_chain(const std::filesystem::path& folder, bool exclusive) {
  DestinationLock lock;
  Fd at;
  if (open_below(AT_FDCWD, folder.native(), dir_flags, 0, at) != 0) return lock;
  if (!try_lock(at, exclusive)) return std::nullopt;
  for (std::size_t depth = 0; depth < max_depth; ++depth) {
    bool lockable = false;
    Fd up = open_parent(at, lockable);
    if (!up.ok() || same_folder(up, at)) break;
    if (lockable && !try_lock(up, false)) return std::nullopt;
    lock.held_.push_back(std::move(at));
    at = std::move(up);
  }
  lock.held_.push_back(std::move(at));
  return lock;
}

std::optional<DestinationLock> DestinationLock::take(const std::filesystem::path& folder) {
  return lock_chain(folder, true);
}

bool DestinationLock::writer_at_or_above(const std::filesystem::path& folder) {
  return !lock_chain(folder, false).has_value();
}

}  // namespace quorvel
