// One copy at a time per destination, across processes: a job holds an exclusive lock (flock) on
// its destination folder and a shared one on every folder above it, for its whole run. A copy
// into the same folder, into a folder below it (whose shared lock meets our exclusive one) or
// into one above it (whose exclusive lock meets our shared ones) is refused at once; copies into
// folders apart share only shared locks and hold each other up in nothing. The system lets the
// locks go with the descriptors, so a process that dies leaves nothing that blocks a later run.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "fs/folder_handle.h"

namespace quorvel {

class DestinationLock {
 public:
  DestinationLock() = default;
  DestinationLock(DestinationLock&&) noexcept = default;
  DestinationLock& operator=(DestinationLock&&) noexcept = default;

  // The lock on the existing folder `folder`, or none when another copy holds it, or a folder
  // below or above it. A folder or file system that takes no lock (it cannot be opened, locks
  // are not offered) is no refusal: what could be locked is.
  static std::optional<DestinationLock> take(const std::filesystem::path& folder);

  // Whether another copy writes into the existing folder `folder` or into one above it, for a
  // destination below it that is not made yet: nothing is made while this is so.
  static bool writer_at_or_above(const std::filesystem::path& folder);

  // How many folders this lock holds (the destination first).
  std::size_t folders() const { return held_.size(); }

 private:
  static std::optional<DestinationLock> lock_chain(const std::filesystem::path& folder, bool exclusive);
  std::vector<Fd> held_;
};

}  // namespace quorvel
