// One open folder, reused while the files asked for lie in it.
#include "fs/folder_memo.h"

#include <fcntl.h>

#include <cerrno>

namespace quorvel {

int FolderMemo::stat_in(int base, std::string_view folder, std::string_view name, struct stat& st, Links links) {
  if (!fd_.ok() || base != base_ || links != links_ || folder != folder_ || uses_ >= max_uses) {
    forget();
    Fd opened;
    if (int e = open_folder_below(base, folder, false, opened, links)) return e;
    fd_ = std::move(opened);
    base_ = base;
    links_ = links;
    folder_.assign(folder);
  }
  ++uses_;
  const std::string leaf(name);
  return ::fstatat(fd_.get(), leaf.c_str(), &st, links == Links::refuse ? AT_SYMLINK_NOFOLLOW : 0) == 0 ? 0 : errno;
}

void FolderMemo::forget() {
  fd_ = Fd();
  base_ = -1;
  folder_.clear();
  uses_ = 0;
}

}  // namespace quorvel
