// Opening and renewing the held destination.
#include "copy_job/destination_handle.h"

#include <cerrno>

namespace quorvel {
namespace {

DestinationHandle::Use use_of(std::expected<std::shared_ptr<const HeldFolder>, FsError> held) {
  if (!held) return {nullptr, held.error()};
  return {std::move(*held), std::nullopt};
}

// By the path the first open resolved to; a link or a file in the folder's place is no
// destination, and counts as the drive gone.
DestinationHandle::Use reopen_use(const std::filesystem::path& folder, const HeldFolder* earlier) {
  if (!earlier) return use_of(HeldFolder::open(folder, true));
  auto held = HeldFolder::reopen(*earlier);
  if (!held && (held.error().code.value() == ELOOP || held.error().code.value() == ENOTDIR))
    return {nullptr, detached_error()};
  return use_of(std::move(held));
}

}  // namespace

DestinationHandle::DestinationHandle(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {
  if (folder_) use_ = use_of(HeldFolder::open(*folder_, false));
  first_ = use_.held;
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
  Use fresh = reopen_use(*folder_, first_.get());
  std::lock_guard hold(lock_);
  if (use_.held.get() == seen) std::swap(use_, fresh);
}

}  // namespace quorvel
