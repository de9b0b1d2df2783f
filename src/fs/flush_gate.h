// The flushes of one destination drive, one at a time, each failure counted before the next one
// begins. A drive reports a failed write-back once, to whichever flush asks next: on FUSE, where
// every file's sync syncs the driver's one device, that is often another file's sync. So a flush
// that succeeded vouches for the files written before it only when no flush failed since they
// were begun, and the count of failures, taken before a file is written and read again under
// the gate after the flush that is to vouch for it, tells exactly that.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorvel {

class FlushGate {
 public:
  // The failures counted so far. Read without the gate: a writer notes it before it writes.
  std::uint64_t failures() const { return failures_.load(std::memory_order_acquire); }

  // Runs `flush` (0 or an errno) alone; a failure is counted before the gate opens again.
  template <class Flush>
  [[nodiscard]] int run(Flush flush) {
    std::lock_guard hold(lock_);
    const int e = flush();
    if (e) count_held();
    return e;
  }

  // Runs `answers` (a test that may flush, true when the drive answered) alone; a drive that
  // did not answer counts as a failure, since what it last took may not be on it.
  template <class Test>
  bool ask(Test answers) {
    std::lock_guard hold(lock_);
    const bool yes = answers();
    if (!yes) count_held();
    return yes;
  }

  // Waits while a flush holds the gate: a write-back started during a landing's flush would
  // be waited for by it (a flush of the whole drive waits for every page on its way there).
  void pass() { std::lock_guard hold(lock_); }

  // How much each writer may have on its way to the drive (0: its own bound), set from the
  // drive's pace: whatever is on its way when a landing flushes, the flush waits for.
  std::uint64_t in_flight_bound() const { return in_flight_bound_.load(std::memory_order_relaxed); }
  void set_in_flight_bound(std::uint64_t bytes) { in_flight_bound_.store(bytes, std::memory_order_relaxed); }

  // A failure met outside the gate (a close, a write-back started by range).
  void count() {
    std::lock_guard hold(lock_);
    count_held();
  }

  // The gate held across the flushes of a landing and the reading of the count before them, so
  // that no other flush can take a failure that was one of the landing's.
  class Held {
   public:
    explicit Held(FlushGate& gate) : gate_(gate), hold_(gate.lock_) {}
    template <class Flush>
    [[nodiscard]] int run(Flush flush) {
      const int e = flush();
      if (e) gate_.count_held();
      return e;
    }
    std::uint64_t failures() const { return gate_.failures(); }

   private:
    FlushGate& gate_;
    std::lock_guard<std::mutex> hold_;
  };

 private:
  void count_held() { failures_.fetch_add(1, std::memory_order_acq_rel); }
  std::mutex lock_;
  std::atomic<std::uint64_t> failures_{0};
  std::atomic<std::uint64_t> in_flight_bound_{0};
};

}  // namespace quorvel
