// ScanProgress as the page reads it.
#include "scan/scan_progress.h"

#include <nlohmann/json.hpp>

namespace quorvel {
std::optional<std::string> scan_progress_to_json(const ScanProgress& progress) {
  nlohmann::ordered_json o;
  if (const auto* started = std::get_if<ScanProgress::Started>(&progress.value)) {
    o["kind"] = "started";
    o["total_wheels"] = started->total_wheels;
  } else if (const auto* wheel = std::get_if<ScanProgress::Wheel>(&progress.value)) {
    o["kind"] = "wheel";
    o["index"] = wheel->index;
    o["total"] = wheel->total;
    o["name"] = wheel->name;
  } else {
    o["kind"] = "done";
  }
  try {
    return o.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void emit_scan_progress(const EventSink& events, const ScanProgress& progress) {
  auto payload = scan_progress_to_json(progress);
  if (!payload) return;
  try {
    events.emit(scan_progress_event, std::move(*payload));
  } catch (...) {
    // Delivery is fire and forget; a failing listener must not stop the scan.
  }
}

}  // namespace quorvel
