// What the walks and reads of one run met that says the drive itself stopped answering, as
// against one entry that cannot be read: the first such failure and the folder it was met in,
// noted from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace quorvel {

struct DriveFault {
  std::filesystem::path folder;
  std::error_code code;
};

class DriveFaults {
 public:
  // Keeps the failure when it is the first whose code may mean the drive went away; any other
  // failure is left to the walk, which skips what it cannot read.
  void note(int err, const std::filesystem::path& folder);
  bool any() const { return any_.load(std::memory_order_relaxed); }
  std::optional<DriveFault> first() const;

 private:
  std::atomic<bool> any_{false};
  mutable std::mutex lock_;
  std::optional<DriveFault> first_;
};

}  // namespace quorvel
