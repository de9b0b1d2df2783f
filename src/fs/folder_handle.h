// Folders and files reached through folder handles (openat and its kin) rather than whole path
// texts, so that a path longer than the system's limit still opens and is still made: the
// descriptor of a lookup, the open folder of a listing, the piecewise opens.
#pragma once

#include <sys/stat.h>

#include <string_view>
#include <utility>

namespace quorvel {

// An open descriptor, closed at the end unless it only borrows one (a base folder handed in).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)), owned_(o.owned_) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
      owned_ = o.owned_;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  bool owned() const { return owned_; }
  void reset();
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  bool owned_ = true;
};

// An open folder; closed when dropped.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// `rel` split at its last "/" into the folder part and the last name (trailing slashes dropped);
// a text without "/" has an empty folder part.
std::pair<std::string_view, std::string_view> split_last_name(std::string_view rel);

// How the names of a relative path are looked up. Below the job's held destination folder,
// nothing follows a link and nothing leaves the folder: a link found there, in place of a folder
// or of the file itself, fails with ELOOP (or ENOTDIR), so that no write lands outside the
// destination's tree.
enum class Links { follow, refuse };

// Opens `rel` below the folder `base` (a handle, or AT_FDCWD) with `flags`, links followed on
// the way unless refused. A text that the system would refuse as too long is opened piece by
// piece, each piece relative to the folder the previous one opened. Fails with the system's
// errno.
[[nodiscard]]
int open_below(int base, std::string_view rel, int flags, mode_t mode, Fd& out, Links links = Links::follow);

// Metadata of `rel` below `base` (with Links::refuse, of a link itself: never followed); long
// texts as above. 0 or the errno.
[[nodiscard]] int stat_below(int base, std::string_view rel, struct stat& st, Links links = Links::follow);

// The folder `rel` below `base`, opened as a handle for the *at calls: `base` itself (borrowed)
// when `rel` is empty. With `make`, missing folders are made first, each relative to its parent
// (a folder made meanwhile by someone else is no error).
[[nodiscard]] int open_folder_below(int base, std::string_view rel, bool make, Fd& out, Links links = Links::follow);

}  // namespace quorvel
