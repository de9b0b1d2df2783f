// The "scan://progress" payloads: started, one per wheel, done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/event_sink.h"

namespace quorvel {

inline constexpr const char* scan_progress_event = "scan://progress";

struct ScanProgress {
  struct Started {
    std::uint64_t total_wheels = 0;
  };
  struct Wheel {
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::string name;
  };
  struct Done {};
  std::variant<Started, Wheel, Done> value;
};

// Compact JSON, "kind" first; none when the payload cannot be written.
std::optional<std::string> scan_progress_to_json(const ScanProgress& progress);

// Hands the payload to the sink; one that cannot be written is not sent.
void emit_scan_progress(const EventSink& events, const ScanProgress& progress);

}  // namespace quorvel
