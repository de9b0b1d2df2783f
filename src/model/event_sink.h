// How the scan and the copy job report progress without knowing which host shows it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Fire and forget: a failure to deliver is not reported back.
  virtual void emit(std::string_view event, std::string payload_json) const = 0;
};

}  // namespace quorvel
