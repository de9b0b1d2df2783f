// Event fan-out.
#include "shell/event_bus.h"

#include <vector>

namespace quorvel {

std::uint64_t EventBus::subscribe(Subscriber s) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  subscribers_.emplace(id, std::move(s));
  return id;
}

void EventBus::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

void EventBus::publish(const std::string& event, const std::string& payload_json) const {
  // Copy out so that a subscriber may unsubscribe (or emit) without deadlocking.
  std::vector<Subscriber> targets;
  {
    std::lock_guard lock(mutex_);
    targets.reserve(subscribers_.size());
    for (auto& [id, s] : subscribers_) targets.push_back(s);
  }
  for (auto& s : targets) s(event, payload_json);
}

}  // namespace quorvel
