// The scan of a source installation: wheels, media sizes, ROM folders, progress events.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>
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
  // The drive stopped answering while the scan walked it: the sizes would be short by what it
  // no longer gave. The folder where that was first met, and the system's code.
  struct DriveStopped {
    std::filesystem::path folder;
    std::error_code code;
  };
  std::variant<MainMenuUnread, DriveStopped> value;
};

// `root` is an existing folder. An unreadable Main Menu.xml fails the scan, and so does a drive
// that stopped answering while it was walked; an entry or folder that cannot be read is
// otherwise skipped.
[[nodiscard]] std::expected<ScanCache, ScanError> scan_source(const std::filesystem::path& root, const EventSink& events);

}  // namespace quorvel
