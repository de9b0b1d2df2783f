// The one value of shared state that the commands keep between calls: the registered copy
// job's cancel flag and the cache of the last successful scan, each behind its own lock.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "commands/locked.h"
#include "scan/scan_result.h"

namespace quorvel {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  Locked<CancelFlag> job;                 // null while no job is registered
  Locked<std::optional<ScanCache>> scan;  // empty until the first scan succeeds
};

}  // namespace quorvel
