// ScanProgress as the page reads it.
#include "scan/scan_progress.h"

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::optional<std::string> scan_progress_to_json(const ScanProgress& progress) {
  nlohmann::ordered_json o;
  std::visit(overloaded{
                 [&](const ScanProgress::Started& s) {
                   o["kind"] = "started";
                   o["total_wheels"] = s.total_wheels;
                 },
                 [&](const ScanProgress::Wheel& w) {
                   o["kind"] = "wheel";
                   o["index"] = w.index;
                   o["total"] = w.total;
                   o["name"] = w.name;
                 },
                 [&](const ScanProgress::Done&) { o["kind"] = "done"; },
             },
             progress.value);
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
