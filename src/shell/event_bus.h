// Fans every emitted event out to the hosts' subscribers (the window's page, SSE streams), and
// lets a sender that can pause wait while a subscriber's reader is far behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The shell's own event: the page missed events (its stream was dropped, or the window's page
// stopped taking them), so what it shows of a job may be incomplete. Its payload is {}.
inline constexpr std::string_view events_lost_event = "shell://events-lost";

class EventBus {
 public:
  using Subscriber = std::function<void(const std::string& event, const std::string& payload_json)>;
  // Takes the payloads of one publish call together, in order.
  using BatchSubscriber = std::function<void(const std::string& event, std::span<const std::string> payloads)>;

  // Blocks until the subscriber's readers are no longer far behind (or were dropped).
  using RoomWait = std::function<void()>;

  std::uint64_t subscribe(Subscriber s, RoomWait room = {});
  std::uint64_t subscribe_batches(BatchSubscriber s, RoomWait room = {});
  void unsubscribe(std::uint64_t id);
  // Call every subscriber on the emitting thread; subscribers must not block for long, and may
  // subscribe, unsubscribe or publish from inside a call. A subscriber of single events is
  // called once per payload of a batch.
  void publish(const std::string& event, const std::string& payload_json) const;
  void publish_batch(const std::string& event, std::span<const std::string> payloads) const;
  // Waits on every subscriber's RoomWait in turn: called by a sender that can pause (a copy job's
  // progress) before it publishes, never by the thread that serves a subscriber's readers.
  void wait_for_room() const;

 private:
  struct Entry {
    std::uint64_t id;
    BatchSubscriber take;
    RoomWait room;
  };
  using Entries = std::vector<Entry>;

  std::shared_ptr<const Entries> snapshot() const;

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // Replaced whole on every change, so that a publish holds the list it started with without
  // copying a subscriber.
  std::shared_ptr<const Entries> entries_ = std::make_shared<const Entries>();
};

}  // namespace quorvel
