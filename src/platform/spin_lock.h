// A lock for a few instructions' worth of work that every worker takes for every file: a waiter
// spins (yielding now and then) instead of sleeping in the kernel, since the holder is done long
// before a sleep and a wake-up would be.
#pragma once

#include <atomic>
#include <thread>

namespace quorvel {

class SpinLock {
 public:
  void lock() noexcept {
    for (unsigned spins = 0;; ++spins) {
      if (!flag_.test(std::memory_order_relaxed) && !flag_.test_and_set(std::memory_order_acquire)) return;
      if (spins % 64 == 63) std::this_thread::yield();
      else relax();
    }
  }
  [[nodiscard]]
  bool try_lock() noexcept { return !flag_.test(std::memory_order_relaxed) && !flag_.test_and_set(std::memory_order_acquire); }
  void unlock() noexcept { flag_.clear(std::memory_order_release); }

 private:
  static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::atomic_flag flag_;
};

}  // namespace quorvel
