// The copy job's progress events ("copy://progress") and the run-log line of each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel {

inline constexpr const char* copy_progress_event = "copy://progress";

namespace progress {
struct Started {
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
};
struct File {
  std::string path;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};
// The one reason there is: the destination already held a file of the same length.
struct Skipped {
  std::string path;
  std::string reason = "same_size";
};
struct Error {
  std::string path;
  std::string error;
};
struct DeviceWait {
  std::string path;
  std::uint64_t waited_s = 0;
};
struct Finished {
  std::uint64_t copied_files = 0;
  std::uint64_t copied_bytes = 0;
  std::uint64_t skipped_files = 0;
  std::uint64_t error_count = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
  std::string log_path;
};
}  // namespace progress

using CopyProgress = std::variant<progress::Started, progress::File, progress::Skipped, progress::Error,
                                  progress::DeviceWait, progress::Finished>;

// The payload: "kind" first, then the variant's fields in their order.
std::string copy_progress_json(const CopyProgress& event);

// The run-log line of an event; "finished" has none. Names are written with their control
// characters escaped: one line per event, whatever a name holds.
std::optional<std::string> run_log_line(const CopyProgress& event);

// The run-log line, with no event, of a checked wheel that the plan passed over for its name.
std::string passed_over_line(std::string_view wheel, std::string_view reason);

}  // namespace quorvel
