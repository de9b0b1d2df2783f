// The one value of shared state that the commands keep between calls: the registered copy
// job's cancel flag and the cache of the last successful scan, each behind its own lock.
#pragma once

#include <optional>

#include "commands/locked.h"
#include "copy_job/cancel_flag.h"
#include "scan/scan_result.h"

namespace quorvel {

struct AppState {
  Locked<CancelFlag> job;                 // null while no job is registered
  Locked<std::optional<ScanCache>> scan;  // empty until the first scan succeeds
};

}  // namespace quorvel
