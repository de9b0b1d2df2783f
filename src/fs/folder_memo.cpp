// One open folder, reused while the files asked for lie in it.
#include "fs/folder_memo.h"

#include <cerrno>

namespace quorvel {

int FolderMemo::stat_in(int base, std::string_view folder, std::string_view name, struct stat& st) {
  if (!fd_.ok() || base != base_ || folder != folder_ || uses_ >= max_uses) {
    forget();
    Fd opened;
    if (int e = open_folder_below(base, folder, false, opened)) return e;
    fd_ = std::move(opened);
    base_ = base;
    folder_.assign(folder);
  }
  ++uses_;
  const std::string leaf(name);
  return ::fstatat(fd_.get(), leaf.c_str(), &st, 0) == 0 ? 0 : errno;
}

void FolderMemo::forget() {
  fd_ = Fd();
  base_ = -1;
  folder_.clear();
  uses_ = 0;
}

}  // namespace quorvel
