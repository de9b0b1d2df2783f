// Events for the page, gathered from any thread and handed over together: one script evaluation
// for everything queued, at most once per frame of the main loop and only once the page has run
// the one before, and at most `drain_bytes` of it at once, so that no evaluation holds the page
// for long. What comes while the page is busy waits and goes in the next evaluation, so the page
// takes events as fast as it can run them and never has evaluations piled up before a frame.
// What waits is bounded: past `max_pending` bytes a sender that can pause waits for the page
// (wait_for_room); a page that has not run an evaluation within `stall` is taken as not reading
// and dropped, as the loopback host drops a stream: what waits and what comes meanwhile is
// thrown away, no sender waits for it and nothing more is sent to it, until it reports the
// evaluation done; then the next evaluation starts with the lost notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quorvel {

// How long a drain waits after the previous one so that two never fall in the same frame.
std::chrono::milliseconds next_drain_delay(std::chrono::steady_clock::time_point last_drain,
                                           std::chrono::steady_clock::time_point now,
                                           std::chrono::milliseconds frame);

struct EventBatchBounds {
  // About three thousand copy events, which the web view reads in about ten milliseconds.
  std::size_t drain_bytes = 512 * 1024;
  std::size_t max_pending = 4u << 20;
  // A page that has not reported an evaluation done by then is dropped until it does.
  std::chrono::milliseconds stall{10000};
};

class EventBatch : public std::enable_shared_from_this<EventBatch> {
 public:
  static constexpr std::chrono::milliseconds frame{16};
  using Bounds = EventBatchBounds;

  // Called on the main thread once the page has run an evaluation (or it failed).
  using Done = std::function<void()>;
  // `evaluate` runs on the main thread with the pieces of one drain joined, in order: every
  // piece queued, or as many whole pieces as fit in `drain_bytes` (at least one); it calls
  // `done` once the page has run them. `lost_notice` (main thread) gives the piece that tells
  // the page that events were dropped.
  static std::shared_ptr<EventBatch> create(std::function<void(std::string, Done)> evaluate,
                                            std::function<std::string()> lost_notice = {}, Bounds bounds = {});

  // Safe from any thread: queues one event's piece and makes sure a drain is scheduled.
  void add(std::string piece);
  // Safe from any thread: where the queue stands now, for flush().
  std::uint64_t mark();
  // Main thread: hands over every event queued before `mark` was taken, so that a reply reaches
  // the page after the events sent before it, and before those sent after it.
  void flush(std::uint64_t mark);
  // Main thread: drops what is queued and refuses later events.
  void close();
  // Any thread but the main one (there it returns at once): blocks while more than
  // `max_pending` bytes wait, until the page takes them or is dropped; never while it is dropped.
  void wait_for_room();

 private:
  EventBatch(std::function<void(std::string, Done)> evaluate, std::function<std::string()> lost_notice, Bounds bounds)
      : bounds_(bounds), evaluate_(std::move(evaluate)), lost_notice_(std::move(lost_notice)) {}
  void schedule(std::chrono::milliseconds delay);
  void drain();
  // Main thread: the evaluation `sent` has run; the next may go.
  void evaluated(std::uint64_t sent);
  // Main thread: the evaluation `sent` was not run within the stall: the page is dropped.
  void stalled(std::uint64_t sent);
  // With the lock held: whether a drain should be scheduled now, and after how long.
  bool want_drain(std::chrono::milliseconds& delay);
  // With the lock held: joins pending pieces from the front while `more(bytes taken so far,
  // next piece)` says so.
  template <typename More>
  std::string take(More more);

  const Bounds bounds_;
  std::mutex mutex_;
  std::condition_variable roomy_;  // what waits fell within the bound, or was dropped
  std::deque<std::string> pending_;
  std::uint64_t appended_ = 0;  // bytes ever queued; pending_ holds the last of them
  std::uint64_t taken_ = 0;     // bytes ever handed over
  bool scheduled_ = false;
  std::uint64_t sent_ = 0;     // drains handed to the page so far
  bool in_flight_ = false;     // the last of them has not been run yet
  bool dropped_ = false;       // ... and not within the stall: nothing is kept for the page
  bool closed_ = false;
  bool lost_ = false;          // events were dropped: the next drain tells the page first
  std::chrono::steady_clock::time_point last_drain_{};
  std::function<void(std::string, Done)> evaluate_;
  std::function<std::string()> lost_notice_;
};

}  // namespace quorvel
