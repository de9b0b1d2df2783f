// JSON payloads and run-log lines of the copy job's events.
#include "copy_job/copy_progress.h"
#include "model/overloaded.h"

#include <fmt/format.h>

#include "platform/json_text.h"
#include "platform/text.h"

namespace quorvel {

// Written directly: one event per file makes a JSON value's building the larger part of a
// skipped file's cost. Texts are display texts already; an invalid sequence that slips through
// is replaced rather than written as it stands.
std::string copy_progress_json(const CopyProgress& event) {
  JsonTextWriter w(JsonTextWriter::Layout::compact, 128);
  w.open();
  // Each alternative writes "kind" first, then its own fields in the order they are declared.
  std::visit(overloaded{
                 [&](const progress::Started& e) {
                   w.text("kind", "started").number("total_files", e.total_files).number("total_bytes", e.total_bytes);
                 },
                 [&](const progress::File& e) {
                   w.text("kind", "file").text("path", e.path).number("bytes_done", e.bytes_done).number("bytes_total", e.bytes_total);
                 },
                 [&](const progress::Skipped& e) { w.text("kind", "skipped").text("path", e.path).text("reason", e.reason); },
                 [&](const progress::Error& e) { w.text("kind", "error").text("path", e.path).text("error", e.error); },
                 [&](const progress::DeviceWait& e) {
                   w.text("kind", "device_wait").text("path", e.path).number("waited_s", e.waited_s);
                 },
                 [&](const progress::Finished& e) {
                   w.text("kind", "finished")
                       .number("copied_files", e.copied_files)
                       .number("copied_bytes", e.copied_bytes)
                       .number("skipped_files", e.skipped_files)
                       .number("error_count", e.error_count)
                       .number("duration_ms", e.duration_ms)
                       .boolean("cancelled", e.cancelled)
                       .text("log_path", e.log_path);
                 },
             },
             event);
  // close ends the object, and take moves the finished text out.
  return w.close().take();
}

std::string passed_over_line(std::string_view wheel, std::string_view reason) {
  // The wheel name is made valid UTF-8 before its control characters are escaped, which keeps the
  // entry on one line; the reason goes in as given.
  return fmt::format("PASS {} :: wheel not copied: {}", escape_control_characters(lossy_utf8(wheel)), reason);
}

std::optional<std::string> run_log_line(const CopyProgress& event) {
  return std::visit(
      overloaded{
          [](const progress::Started& e) -> std::optional<std::string> {
            // For 3 files of 4096 bytes in all, this gives "START files=3 bytes=4096".
            return fmt::format("START files={} bytes={}", e.total_files, e.total_bytes);
          },
          [](const progress::File& e) -> std::optional<std::string> { return "COPY " + escape_control_characters(e.path); },
          [](const progress::Skipped& e) -> std::optional<std::string> { return "SKIP " + escape_control_characters(e.path); },
          [](const progress::Error& e) -> std::optional<std::string> {
            // The two spaces after ERR put the path in the same column as after the four-letter
            // tags COPY, SKIP, WAIT and PASS.
            return fmt::format("ERR  {} :: {}", escape_control_characters(e.path), escape_control_characters(e.error));
          },
          [](const progress::DeviceWait& e) -> std::optional<std::string> {
            // A wait of 30 s on /mnt/a gives "WAIT /mnt/a :: device not ready for 30s".
            return fmt::format("WAIT {} :: device not ready for {}s", escape_control_characters(e.path), e.waited_s);
          },
          [](const progress::Finished&) -> std::optional<std::string> { return std::nullopt; },
      },
      event);
}

}  // namespace quorvel
