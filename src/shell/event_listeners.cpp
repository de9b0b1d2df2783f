// Page event subscriptions.
#include "shell/event_listeners.h"

namespace quorvel {

// Ids come from one counter shared by every event, so an id is unique across events, and listening
// twice with the same handler yields two ids and two targets.
std::uint64_t EventListeners::listen(const std::string& event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  by_event_[event][id] = handler;
  return id;
}

void EventListeners::unlisten(const std::string& event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  it->second.erase(event_id);
  if (it->second.empty()) by_event_.erase(it);
}

// Returns a copy made under the lock, in ascending id order, so callers can use the targets after
// the lock is released.
std::vector<EventListeners::Target> EventListeners::targets(const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<Target> out;
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return out;
  for (auto& [id, handler] : it->second) out.push_back({id, handler});
  return out;
}

}  // namespace quorvel
