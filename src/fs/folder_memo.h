// The folder a worker last looked into, kept open, so that the next file of the same folder is
// looked at by its name alone instead of walking its whole path again. A copy job of many small
// files spends much of its time on these looks.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "fs/folder_handle.h"

namespace quorvel {

class FolderMemo {
 public:
  // The metadata of `name` in the folder `folder` below `base` (a handle, or AT_FDCWD), links
  // followed: 0 or the errno, as `stat_below` of the joined text gives them. A folder that
  // cannot be opened is not kept, so it is tried again for the next file; one that is kept is
  // opened again after `max_uses` looks, so that a folder replaced meanwhile is soon seen.
  // With Links::refuse, no link is followed on the way or at the name.
  [[nodiscard]] int stat_in(int base, std::string_view folder, std::string_view name, struct stat& st,
              Links links = Links::follow);
  static constexpr unsigned max_uses = 256;

  // The folder of the last look, while it is kept open; -1 otherwise.
  int folder_fd() const { return fd_.ok() ? fd_.get() : -1; }

  // Nothing opened so far is used again.
  void forget();

 private:
  int base_ = -1;
  Links links_ = Links::follow;
  std::string folder_;
  Fd fd_;
  unsigned uses_ = 0;
};

}  // namespace quorvel
