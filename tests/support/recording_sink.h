// An event sink that keeps every event it receives, for tests that check what was reported.
#pragma once

#include <mutex>
#include <cstddef>
#include <string>
#include <string_view>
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

  // How many of the payloads are of the copy event kind `kind` ("device_wait", "file", ...).
  std::size_t count_kind(std::string_view kind) const {
    std::size_t n = 0;
    for (const auto& e : payloads()) n += e["kind"] == kind;
    return n;
  }

 private:
  mutable std::mutex lock_;
  mutable std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace quorvel::test
