// A value behind its own lock, reachable only while the lock is held.
#pragma once

#include <mutex>

namespace quorvel {

template <class T>
class Locked {
 public:
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace quorvel
