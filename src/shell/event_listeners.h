// The page's event subscriptions ("plugin:event|listen"/"unlisten"): which page callbacks
// listen to which event.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

class EventListeners {
 public:
  struct Target {
    std::uint64_t event_id;
    std::uint64_t handler;  // the page's callback id
  };

  std::uint64_t listen(const std::string& event, std::uint64_t handler);
  void unlisten(const std::string& event, std::uint64_t event_id);
  std::vector<Target> targets(const std::string& event) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::map<std::uint64_t, std::uint64_t>> by_event_;
};

}  // namespace quorvel
