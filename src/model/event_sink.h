// How the scan and the copy job report progress without knowing which host shows it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Fire and forget: a failure to deliver is not reported back.
  virtual void emit(std::string_view event, std::string payload_json) const = 0;
  // Several events of one name, in order; a host may hand them on together.
  virtual void emit_batch(std::string_view event, std::span<const std::string> payloads) const {
    for (const auto& p : payloads) emit(event, p);
  }
  // Blocks while a reader of the events is far behind, so that a sender that can pause does so
  // instead of having the host queue more; returns at once where no reader keeps a backlog.
  virtual void wait_for_room() const {}
};

}  // namespace quorvel
