// The first failure of a run that may mean its drive went away.
#include "fs/drive_faults.h"

#include "platform/fs_error.h"

namespace quorvel {

void DriveFaults::note(int err, const std::filesystem::path& folder) {
  if (err == 0 || any()) return;
  const std::error_code code(err, std::generic_category());
  if (!may_mean_drive_gone(code)) return;
  std::lock_guard hold(lock_);
  if (first_) return;
  first_ = DriveFault{folder, code};
  any_.store(true, std::memory_order_relaxed);
}

std::optional<DriveFault> DriveFaults::first() const {
  std::lock_guard hold(lock_);
  return first_;
}

}  // namespace quorvel
