// The set of folders made, for the destination handle they were made through.
#include "fs/fresh_folders.h"

namespace quorvel {

void FreshFolders::made(const HeldFolder* held, std::string_view rel) {
  std::lock_guard hold(lock_);
  if (held != held_) {
    folders_.clear();
    held_ = held;
  }
  folders_.emplace(rel);
}

bool FreshFolders::contains(const HeldFolder* held, std::string_view rel) const {
  std::lock_guard hold(lock_);
  return held == held_ && folders_.find(rel) != folders_.end();
}

}  // namespace quorvel
