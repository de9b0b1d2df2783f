// The held destination folder and the places below it.
#include "fs/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace quorvel {

std::expected<std::shared_ptr<const HeldFolder>, FsError> HeldFolder::open(const std::filesystem::path& folder,
                                                                          bool make) {
  Fd fd;
  if (int e = open_folder_below(AT_FDCWD, folder.native(), make, fd)) return std::unexpected(fs_error_from_errno(e));
  if (!fd.ok()) return std::unexpected(fs_error_from_errno(ENOENT));  // an empty path
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fs_error_from_errno(errno));
  return std::make_shared<const HeldFolder>(std::move(fd), folder, st.st_dev, st.st_ino);
}

bool HeldFolder::attached() const {
  struct stat st {};
  if (stat_below(AT_FDCWD, path_.native(), st) != 0) return false;
  return st.st_dev == dev_ && st.st_ino == ino_;
}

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

DestPlace dest_place(const std::filesystem::path& p, const HeldFolder* held) {
  if (held) {
    if (auto rel = held->below(p)) return {held->fd(), *rel};
  }
  return {AT_FDCWD, p.native()};
}

FsError detached_error() { return fs_error_from_errno(ENODEV); }

}  // namespace quorvel
