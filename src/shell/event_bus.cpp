// Event fan-out.
#include "shell/event_bus.h"

namespace quorvel {

// The single-event subscriber is wrapped as a batch subscriber that calls it once per payload, in
// order.
std::uint64_t EventBus::subscribe(Subscriber s, RoomWait room) {
  return subscribe_batches(
      [s = std::move(s)](const std::string& event, std::span<const std::string> payloads) {
        for (const auto& p : payloads) s(event, p);
      },
      std::move(room));
}

// Copies the current list, adds to the copy and swaps it in under the lock; ids start at 1 and
// only grow, so none is reused.
std::uint64_t EventBus::subscribe_batches(BatchSubscriber s, RoomWait room) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  auto next = std::make_shared<Entries>(*entries_);
  next->push_back({id, std::move(s), std::move(room)});
  entries_ = std::move(next);
  return id;
}

// An unknown id leaves the entries as they were, though the list is still replaced.
void EventBus::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<Entries>(*entries_);
  std::erase_if(*next, [&](const Entry& e) { return e.id == id; });
  entries_ = std::move(next);
}

std::shared_ptr<const EventBus::Entries> EventBus::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// The one payload is viewed as a batch of one without copying it.
void EventBus::publish(const std::string& event, const std::string& payload_json) const {
  publish_batch(event, std::span<const std::string>(&payload_json, 1));
}

void EventBus::publish_batch(const std::string& event, std::span<const std::string> payloads) const {
  if (payloads.empty()) return;
  // The lock is released before any subscriber runs, so a subscriber may change the list or
  // publish again; such changes apply from the next publish.
  const auto entries = snapshot();
  for (const Entry& e : *entries) e.take(event, payloads);
}

// Waits on each subscriber in list order; subscribers given no RoomWait are skipped.
void EventBus::wait_for_room() const {
  const auto entries = snapshot();
  for (const Entry& e : *entries)
    if (e.room) e.room();
}

}  // namespace quorvel
