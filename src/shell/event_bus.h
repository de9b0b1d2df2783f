// Fans every emitted event out to the hosts' subscribers (the window's page, SSE streams).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quorvel {

class EventBus {
 public:
  using Subscriber = std::function<void(const std::string& event, const std::string& payload_json)>;

  std::uint64_t subscribe(Subscriber s);
  void unsubscribe(std::uint64_t id);
  // Calls every subscriber on the emitting thread; subscribers must not block for long.
  void publish(const std::string& event, const std::string& payload_json) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Subscriber> subscribers_;
};

}  // namespace quorvel
