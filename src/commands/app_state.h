// The one value of shared state that the commands keep between calls: the registered copy
// job's cancel flag and the cache of the last successful scan, each behind its own lock, and
// the count of cancels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "commands/locked.h"
#include "copy_job/cancel_flag.h"
#include "scan/scan_result.h"

namespace quorvel {

// A kept scan is never changed, only replaced whole: a command takes the pointer under the lock
// and reads on without it, and a copy job holds it while it plans.
using KeptScan = std::shared_ptr<const ScanCache>;

struct AppState {
  Locked<CancelFlag> job;  // null while no job is registered
  Locked<KeptScan> scan;   // null until the first scan succeeds
  // The cancels asked for so far, counted under the job slot's lock. A start, which runs apart
  // as it creates the destination folder, is told the count at its call: a cancel that came
  // after the call and before the start registered its job cancels that job, as it would had
  // the start been answered first.
  std::atomic<std::uint64_t> cancels{0};
};

}  // namespace quorvel
