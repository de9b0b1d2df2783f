// The scan of a source installation: wheels, media sizes, ROM folders, progress events.
#pragma once

#include <filesystem>

#include "model/app_error.h"
#include "model/event_sink.h"
#include "scan/scan_result.h"

namespace quorvel {

// `root` is an existing folder. Only an unreadable Main Menu.xml fails the scan.
Result<ScanCache> scan_source(const std::filesystem::path& root, const EventSink& events);

}  // namespace quorvel
