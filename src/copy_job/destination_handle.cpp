// Opening and renewing the held destination.
#include "copy_job/destination_handle.h"

namespace quorvel {
namespace {

DestinationHandle::Use open_use(const std::filesystem::path& folder, bool make) {
  auto held = HeldFolder::open(folder, make);
  if (!held) return {nullptr, held.error()};
  return {std::move(*held), std::nullopt};
}

}  // namespace

DestinationHandle::DestinationHandle(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {
  if (folder_) use_ = open_use(*folder_, false);
}

DestinationHandle::Use DestinationHandle::current() const {
  std::lock_guard hold(lock_);
  return use_;
}

void DestinationHandle::renew(const HeldFolder* seen) {
  if (!folder_) return;
  {
    std::lock_guard hold(lock_);
    if (use_.held.get() != seen) return;
  }
  // Opened without the lock, which the other workers take for every file: an open on a drive
  // that just came back may take long. Of two workers renewing at once, the first one's is kept.
  Use fresh = open_use(*folder_, true);
  std::lock_guard hold(lock_);
  if (use_.held.get() == seen) std::swap(use_, fresh);
}

}  // namespace quorvel
