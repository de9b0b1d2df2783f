// The plan's copies handed out to the workers one at a time, each exactly once, in plan order:
// a shared position in the list, so that taking the next file costs one atomic step rather than
// a lock that every worker and a sender contend for (a rerun of skipped files takes one every
// few microseconds).
#pragma once

#include <atomic>
#include <cstddef>
#include <span>

namespace quorvel {

template <class T>
class WorkCursor {
 public:
  explicit WorkCursor(std::span<const T> items) : items_(items) {}

  // The next item, or null once all are taken or the cursor is stopped.
  const T* take() {
    if (stopped_.load()) return nullptr;
    const std::size_t i = next_.fetch_add(1);
    return i < items_.size() ? &items_[i] : nullptr;
  }
  // Nothing more is handed out.
  void stop() { stopped_.store(true); }

 private:
  std::span<const T> items_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace quorvel
