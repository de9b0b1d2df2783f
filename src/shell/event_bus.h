// Fans every emitted event out to the hosts' subscribers (the window's page, SSE streams).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

class EventBus {
 public:
  using Subscriber = std::function<void(const std::string& event, const std::string& payload_json)>;
  // Takes the payloads of one publish call together, in order.
  using BatchSubscriber = std::function<void(const std::string& event, std::span<const std::string> payloads)>;

  std::uint64_t subscribe(Subscriber s);
  std::uint64_t subscribe_batches(BatchSubscriber s);
  void unsubscribe(std::uint64_t id);
  // Call every subscriber on the emitting thread; subscribers must not block for long, and may
  // subscribe, unsubscribe or publish from inside a call. A subscriber of single events is
  // called once per payload of a batch.
  void publish(const std::string& event, const std::string& payload_json) const;
  void publish_batch(const std::string& event, std::span<const std::string> payloads) const;

 private:
  struct Entry {
    std::uint64_t id;
    BatchSubscriber take;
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
