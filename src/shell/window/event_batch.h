// Events for the page, gathered from any thread and handed over together: one script evaluation
// for everything queued, at most once per frame of the main loop.
#pragma once

#include <chrono>
#include <cstdint>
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

  // `evaluate` runs on the main thread with the scripts of every event queued, in order.
  static std::shared_ptr<EventBatch> create(std::function<void(std::string)> evaluate);

  // Safe from any thread: queues one event's script and makes sure a drain is scheduled.
  void add(std::string script);
  // Safe from any thread: where the queue stands now, for flush().
  std::uint64_t mark();
  // Main thread: hands over every event queued before `mark` was taken, so that a reply reaches
  // the page after the events sent before it, and before those sent after it.
  void flush(std::uint64_t mark);
  // Main thread: drops what is queued and refuses later events.
  void close();

 private:
  explicit EventBatch(std::function<void(std::string)> evaluate) : evaluate_(std::move(evaluate)) {}
  void schedule(std::chrono::milliseconds delay);
  void drain();

  std::mutex mutex_;
  std::string pending_;
  std::uint64_t appended_ = 0;  // bytes ever queued; pending_ holds the last of them
  std::uint64_t taken_ = 0;     // bytes ever handed over
  bool scheduled_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_drain_{};
  std::function<void(std::string)> evaluate_;
};

}  // namespace quorvel
