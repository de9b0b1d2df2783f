// Events for the page, gathered from any thread and handed over together: one script evaluation
// for everything queued, at most once per frame of the main loop, and at most `drain_bytes` of
// it at once, so that no evaluation holds the page for long; the rest follows a frame later.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

// How long a drain waits after the previous one so that two never fall in the same frame.
std::chrono::milliseconds next_drain_delay(std::chrono::steady_clock::time_point last_drain,
                                           std::chrono::steady_clock::time_point now,
                                           std::chrono::milliseconds frame);

class EventBatch : public std::enable_shared_from_this<EventBatch> {
 public:
  static constexpr std::chrono::milliseconds frame{16};
  // About six hundred copy events, which the web view reads in a few milliseconds.
  static constexpr std::size_t default_drain_bytes = 128 * 1024;

  // `evaluate` runs on the main thread with the pieces of one drain joined, in order: every
  // piece queued, or as many whole pieces as fit in `drain_bytes` (at least one).
  static std::shared_ptr<EventBatch> create(std::function<void(std::string)> evaluate,
                                            std::size_t drain_bytes = default_drain_bytes);

  // Safe from any thread: queues one event's piece and makes sure a drain is scheduled.
  void add(std::string piece);
  // Safe from any thread: where the queue stands now, for flush().
  std::uint64_t mark();
  // Main thread: hands over every event queued before `mark` was taken, so that a reply reaches
  // the page after the events sent before it, and before those sent after it.
  void flush(std::uint64_t mark);
  // Main thread: drops what is queued and refuses later events.
  void close();

 private:
  EventBatch(std::function<void(std::string)> evaluate, std::size_t drain_bytes)
      : drain_bytes_(drain_bytes), evaluate_(std::move(evaluate)) {}
  void schedule(std::chrono::milliseconds delay);
  void drain();
  // With the lock held: joins pending pieces from the front while `more(bytes taken so far,
  // next piece)` says so.
  template <typename More>
  std::string take(More more);

  const std::size_t drain_bytes_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  std::uint64_t appended_ = 0;  // bytes ever queued; pending_ holds the last of them
  std::uint64_t taken_ = 0;     // bytes ever handed over
  bool scheduled_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_drain_{};
  std::function<void(std::string)> evaluate_;
};

}  // namespace quorvel
