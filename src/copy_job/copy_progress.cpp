// JSON payloads and run-log lines of the copy job's events.
#include "copy_job/copy_progress.h"
#include "model/overloaded.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using nlohmann::ordered_json;

ordered_json payload(const CopyProgress& event) {
  return std::visit(
      overloaded{
          [](const progress::Started& e) {
            return ordered_json{{"kind", "started"}, {"total_files", e.total_files}, {"total_bytes", e.total_bytes}};
          },
          [](const progress::File& e) {
            return ordered_json{
                {"kind", "file"}, {"path", e.path}, {"bytes_done", e.bytes_done}, {"bytes_total", e.bytes_total}};
          },
          [](const progress::Skipped& e) {
            return ordered_json{{"kind", "skipped"}, {"path", e.path}, {"reason", e.reason}};
          },
          [](const progress::Error& e) {
            return ordered_json{{"kind", "error"}, {"path", e.path}, {"error", e.error}};
          },
          [](const progress::DeviceWait& e) {
            return ordered_json{{"kind", "device_wait"}, {"path", e.path}, {"waited_s", e.waited_s}};
          },
          [](const progress::Finished& e) {
            return ordered_json{{"kind", "finished"},         {"copied_files", e.copied_files},
                                {"copied_bytes", e.copied_bytes}, {"skipped_files", e.skipped_files},
                                {"error_count", e.error_count},   {"duration_ms", e.duration_ms},
                                {"cancelled", e.cancelled},       {"log_path", e.log_path}};
          },
      },
      event);
}

}  // namespace

std::string copy_progress_json(const CopyProgress& event) {
  // Texts are display texts already; replace rather than throw should one slip through.
  return payload(event).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<std::string> run_log_line(const CopyProgress& event) {
  return std::visit(
      overloaded{
          [](const progress::Started& e) -> std::optional<std::string> {
            return fmt::format("START files={} bytes={}", e.total_files, e.total_bytes);
          },
          [](const progress::File& e) -> std::optional<std::string> { return "COPY " + e.path; },
          [](const progress::Skipped& e) -> std::optional<std::string> { return "SKIP " + e.path; },
          [](const progress::Error& e) -> std::optional<std::string> {
            return fmt::format("ERR  {} :: {}", e.path, e.error);
          },
          [](const progress::DeviceWait& e) -> std::optional<std::string> {
            return fmt::format("WAIT {} :: device not ready for {}s", e.path, e.waited_s);
          },
          [](const progress::Finished&) -> std::optional<std::string> { return std::nullopt; },
      },
      event);
}

}  // namespace quorvel
