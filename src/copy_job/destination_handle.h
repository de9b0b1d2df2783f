// The job's destination folder held open for its workers. A drive that went away and came back
// gets a fresh handle: nothing that was opened or made before a wait is trusted after it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>  // lock_guard
#include <optional>

#include "platform/fs_error.h"
#include "fs/held_folder.h"
#include "platform/spin_lock.h"

namespace quorvel {

class DestinationHandle {
 public:
  // Opens `folder` when given; the job made it already, so it is not made here.
  explicit DestinationHandle(std::optional<std::filesystem::path> folder);

  // The handle to copy through for one file, or none with the error of opening it. A job
  // without a destination folder copies by path (null, no error).
  struct Use {
    std::shared_ptr<const HeldFolder> held;
    std::optional<FsError> error;
  };
  [[nodiscard]] Use current() const;

  // After a wait: the folder is opened (and made where missing) again, by the path it resolved
  // to at first, unless another worker has done so since `seen` was handed out. A link or a
  // file found in its place fails as a drive that went away.
  void renew(const HeldFolder* seen);

  // The folder as first opened, none when that failed.
  const HeldFolder* first() const { return first_.get(); }
  const std::shared_ptr<const HeldFolder>& first_shared() const { return first_; }

 private:
  std::optional<std::filesystem::path> folder_;
  mutable SpinLock lock_;  // taken by every worker for every file
  Use use_;
  std::shared_ptr<const HeldFolder> first_;
};

}  // namespace quorvel
