// The folder a worker last looked into, kept open, so that the next file of the same folder is
// looked at by its name alone instead of walking its whole path again. A copy job of many small
// files spends much of its time on these looks.
#pragma once

#include <sys/stat.h>

#include <memory>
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

  // Keeps the folder `folder` below `base` open, as stat_in does, without a look in it: 0 or the
  // errno; `opened` says whether it was opened now (every mark is then cleared).
  [[nodiscard]] int keep(int base, std::string_view folder, Links links, bool& opened);
  // Why the last folder asked for could not be kept (0 when it was).
  int open_error() const { return open_error_; }

  // A mark the user sets on the folder kept, cleared whenever another is opened: here, that the
  // job made it (see FreshFolders).
  bool fresh = false;

  // The folder of the last look, while it is kept open; -1 otherwise.
  int folder_fd() const { return fd_ && fd_->ok() ? fd_->get() : -1; }
  // Its handle, to be shared by what is made in it (the temporaries of its files); none when
  // no folder is kept.
  std::shared_ptr<const Fd> folder() const { return folder_fd() >= 0 ? fd_ : nullptr; }

  // Nothing opened so far is used again.
  void forget();

 private:
  int base_ = -1;
  Links links_ = Links::follow;
  std::string folder_;
  std::shared_ptr<const Fd> fd_;
  unsigned uses_ = 0;
  int open_error_ = 0;
};

}  // namespace quorvel
