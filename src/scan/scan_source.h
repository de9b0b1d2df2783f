// The scan of a source installation: wheels, media sizes, ROM folders, progress events.
#pragma once

#include <expected>
#include <filesystem>

#include "model/event_sink.h"
#include "scan/scan_result.h"
#include "velarro/parse_error.h"

namespace quorvel {

// The one failure of a scan: Main Menu.xml (the path as the scan looked for it) could not be
// read or parsed.
struct ScanError {
  std::filesystem::path main_menu;
  velarro::ReadError error;
};

// `root` is an existing folder. Only an unreadable Main Menu.xml fails the scan.
[[nodiscard]] std::expected<ScanCache, ScanError> scan_source(const std::filesystem::path& root, const EventSink& events);

}  // namespace quorvel
