// The held destination folder and the places below it.
#include "fs/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "fs/write_back.h"

namespace quorvel {

namespace {

// The folder at `real`, its last name not followed when it is a link.
int open_real_folder(const std::filesystem::path& real, bool make, Fd& out) {
  // Without a last name, the text is opened whole. Otherwise the parent is opened with links
  // followed and only the last name with Links::refuse, so a link put at the final name is
  // refused; `make` goes to both steps.
  auto [parent, name] = split_last_name(real.native());
  if (name.empty()) return open_folder_below(AT_FDCWD, real.native(), make, out);
  Fd up;
  if (int e = open_folder_below(AT_FDCWD, parent, make, up)) return e;
  // When the parent step left no handle, the name is looked up from the current folder.
  return open_folder_below(up.ok() ? up.get() : AT_FDCWD, name, make, out, Links::refuse);
}

std::filesystem::path resolved_path(int fd, const std::filesystem::path& fallback) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // Taken only when non-empty, absolute and shorter than the 4096-byte buffer, since a full buffer
  // may be cut short; otherwise the fallback is used.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/') return fallback;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// The dev and inode kept here are what attached compares against. real is resolved only when none
// is given, so reopen keeps the first-found path.
std::expected<std::shared_ptr<const HeldFolder>, FsError> held(Fd fd, const std::filesystem::path& path,
                                                              std::filesystem::path real) {
  // A handle that is not ok is reported as ENOENT.
  if (!fd.ok()) return std::unexpected(fs_error_from_errno(ENOENT));  // an empty path
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fs_error_from_errno(errno));
  if (real.empty()) real = resolved_path(fd.get(), path);
  return std::make_shared<const HeldFolder>(std::move(fd), path, std::move(real), st.st_dev, st.st_ino);
}

}  // namespace

std::expected<std::shared_ptr<const HeldFolder>, FsError> HeldFolder::open(const std::filesystem::path& folder,
                                                                          bool make) {
  Fd fd;
  if (int e = open_folder_below(AT_FDCWD, folder.native(), make, fd)) return std::unexpected(fs_error_from_errno(e));
  return held(std::move(fd), folder, {});
}

// Reopens by real_ but keeps path_, so below still matches the plan's destination texts.
std::expected<std::shared_ptr<const HeldFolder>, FsError> HeldFolder::reopen(const HeldFolder& earlier, bool make) {
  Fd fd;
  if (int e = open_real_folder(earlier.real_, make, fd)) return std::unexpected(fs_error_from_errno(e));
  return held(std::move(fd), earlier.path_, earlier.real_);
}

bool HeldFolder::attached() const {
  // One look per file copied: the path itself, its last name not followed.
  struct stat st {};
  // Not following the last name means a link put at real_ shows the link's own inode and fails the
  // match.
  if (::fstatat(AT_FDCWD, real_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a path too long for one lookup is retried component by component; any other failure
    // means detached.
    if (errno != ENAMETOOLONG) return false;
    Fd now;
    if (open_real_folder(real_, false, now) != 0 || ::fstat(now.get(), &st) != 0) return false;
  }
  return st.st_dev == dev_ && st.st_ino == ino_;
}

std::expected<void, FsError> HeldFolder::flush() const {
  // A path-only handle cannot be synced; the folder is opened for reading through it.
  const int fd = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fs_error_from_errno(errno));
  const int rc = ::syncfs(fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(fs_error_from_errno(write_back_error(err)));
  return {};
}

// Trailing slashes are trimmed unless the root is "/". After the root, p must continue with '/',
// so "/mnt/a" does not take "/mnt/ab". Example: root "/mnt/a/", p "/mnt/a/x/y" gives "x/y", and p
// "/mnt/a" gives "".
std::optional<std::string_view> HeldFolder::below(const std::filesystem::path& p) const {
  std::string_view text = p.native();
  std::string_view root = path_.native();
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (!text.starts_with(root)) return std::nullopt;
  text.remove_prefix(root.size());
  if (!text.empty() && text.front() != '/' && root != "/") return std::nullopt;
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// rel views p's own text, so p must outlive the returned DestPlace.
DestPlace dest_place(const std::filesystem::path& p, const HeldFolder* held) {
  if (held) {
    if (auto rel = held->below(p)) return {held->fd(), *rel, Links::refuse};
  }
  return {AT_FDCWD, p.native()};
}

// On POSIX, is_device_offline counts ENODEV as offline.
FsError detached_error() { return fs_error_from_errno(ENODEV); }

}  // namespace quorvel
