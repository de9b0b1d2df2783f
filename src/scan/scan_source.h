// The scan of a source installation: wheels, media sizes, ROM folders, progress events.
#pragma once

#include <expected>
#include <filesystem>
#include <variant>

#include "model/event_sink.h"
#include "scan/scan_result.h"
#include "velarro/parse_error.h"

namespace quorvel {

// What fails a scan, one kind each; the commands floor tells the person.
struct ScanError {
  // Main Menu.xml (the path as the scan looked for it) could not be read or parsed.
  struct MainMenuUnread {
    std::filesystem::path file;
    velarro::ReadError error;
  };
  std::variant<MainMenuUnread> value;
};

// `root` is an existing folder. Only an unreadable Main Menu.xml fails the scan.
[[nodiscard]] std::expected<ScanCache, ScanError> scan_source(const std::filesystem::path& root, const EventSink& events);

}  // namespace quorvel
