// An event sink that keeps every event it receives, for tests that check what was reported.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/event_sink.h"

namespace quorvel::test {

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) const override {
    std::lock_guard lock(lock_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(lock_);
    return events_;
  }

  // The payloads parsed, in arrival order.
  std::vector<nlohmann::json> payloads() const {
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events()) out.push_back(nlohmann::json::parse(payload));
    return out;
  }

 private:
  mutable std::mutex lock_;
  mutable std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace quorvel::test
