// JSON payloads and run-log lines of the copy job's events.
#include "copy_job/copy_progress.h"
#include "model/overloaded.h"

#include <fmt/format.h>

#include <charconv>
#include <iterator>
#include <string_view>

#include "platform/text.h"

namespace quorvel {
namespace {

// A JSON string as the JSON library writes it without ASCII escaping: quote, backslash and
// control characters escaped, everything else as it stands. Only for valid UTF-8.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    }
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

// The payload written directly: one event per file makes the general JSON writer's object
// building the larger part of a skipped file's cost.
struct Writer {
  std::string out;

  Writer& kind(std::string_view k) {
    out.reserve(128);
    out += "{\"kind\":\"";
    out += k;
    out += '"';
    return *this;
  }
  Writer& key(std::string_view k) {
    out += ",\"";
    out += k;
    out += "\":";
    return *this;
  }
  Writer& number(std::string_view k, std::uint64_t v) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    key(k).out.append(digits, end);
    return *this;
  }
  Writer& boolean(std::string_view k, bool v) {
    key(k).out += v ? "true" : "false";
    return *this;
  }
  // Texts are display texts already; an invalid sequence that slips through is replaced, as
  // the JSON library's replacing writer does, rather than written as it stands.
  Writer& text(std::string_view k, std::string_view v) {
    if (is_valid_utf8(v)) append_quoted(key(k).out, v);
    else append_quoted(key(k).out, lossy_utf8(v));
    return *this;
  }
  std::string done() {
    out += '}';
    return std::move(out);
  }
};

}  // namespace

std::string copy_progress_json(const CopyProgress& event) {
  Writer w;
  return std::visit(
      overloaded{
          [&](const progress::Started& e) {
            return w.kind("started").number("total_files", e.total_files).number("total_bytes", e.total_bytes).done();
          },
          [&](const progress::File& e) {
            return w.kind("file")
                .text("path", e.path)
                .number("bytes_done", e.bytes_done)
                .number("bytes_total", e.bytes_total)
                .done();
          },
          [&](const progress::Skipped& e) { return w.kind("skipped").text("path", e.path).text("reason", e.reason).done(); },
          [&](const progress::Error& e) { return w.kind("error").text("path", e.path).text("error", e.error).done(); },
          [&](const progress::DeviceWait& e) {
            return w.kind("device_wait").text("path", e.path).number("waited_s", e.waited_s).done();
          },
          [&](const progress::Finished& e) {
            return w.kind("finished")
                .number("copied_files", e.copied_files)
                .number("copied_bytes", e.copied_bytes)
                .number("skipped_files", e.skipped_files)
                .number("error_count", e.error_count)
                .number("duration_ms", e.duration_ms)
                .boolean("cancelled", e.cancelled)
                .text("log_path", e.log_path)
                .done();
          },
      },
      event);
}

std::string passed_over_line(std::string_view wheel, std::string_view reason) {
  return fmt::format("PASS {} :: wheel not copied: {}", escape_control_characters(lossy_utf8(wheel)), reason);
}

std::optional<std::string> run_log_line(const CopyProgress& event) {
  return std::visit(
      overloaded{
          [](const progress::Started& e) -> std::optional<std::string> {
            return fmt::format("START files={} bytes={}", e.total_files, e.total_bytes);
          },
          [](const progress::File& e) -> std::optional<std::string> { return "COPY " + escape_control_characters(e.path); },
          [](const progress::Skipped& e) -> std::optional<std::string> { return "SKIP " + escape_control_characters(e.path); },
          [](const progress::Error& e) -> std::optional<std::string> {
            return fmt::format("ERR  {} :: {}", escape_control_characters(e.path), escape_control_characters(e.error));
          },
          [](const progress::DeviceWait& e) -> std::optional<std::string> {
            return fmt::format("WAIT {} :: device not ready for {}s", escape_control_characters(e.path), e.waited_s);
          },
          [](const progress::Finished&) -> std::optional<std::string> { return std::nullopt; },
      },
      event);
}

}  // namespace quorvel
