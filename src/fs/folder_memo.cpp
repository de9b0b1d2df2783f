// One open folder, reused while the files asked for lie in it.
#include "fs/folder_memo.h"

#include <fcntl.h>

#include <cerrno>

namespace quorvel {

// Reopens when nothing usable is kept, when base, links or folder text differ from the kept ones,
// or after max_uses looks. forget runs first, so a failed open leaves nothing kept and open_error_
// holds its errno. Example: the 257th look in one folder finds uses_ at 256, reopens, and uses_
// restarts at 1.
int FolderMemo::keep(int base, std::string_view folder, Links links, bool& opened) {
  opened = false;
  open_error_ = 0;
  if (folder_fd() < 0 || base != base_ || links != links_ || folder != folder_ || uses_ >= max_uses) {
    forget();
    Fd handle;
    if (int e = open_folder_below(base, folder, false, handle, links)) return open_error_ = e;
    // Shared, so a handle already handed out by folder() stays open when a later reopen replaces
    // this one.
    fd_ = std::make_shared<const Fd>(std::move(handle));
    base_ = base;
    links_ = links;
    folder_.assign(folder);
    opened = true;
  }
  ++uses_;
  return 0;
}

int FolderMemo::stat_in(int base, std::string_view folder, std::string_view name, struct stat& st, Links links) {
  bool opened = false;
  if (int e = keep(base, folder, links, opened)) return e;
  const std::string leaf(name);
  // The name is copied because a string_view need not end in a null byte.
  return ::fstatat(fd_->get(), leaf.c_str(), &st, links == Links::refuse ? AT_SYMLINK_NOFOLLOW : 0) == 0 ? 0 : errno;
}

void FolderMemo::forget() {
  fd_.reset();
  base_ = -1;
  folder_.clear();
  uses_ = 0;
  fresh = false;
}

}  // namespace quorvel
