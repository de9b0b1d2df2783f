// Interim: the selection sizes land with the scan work.
#include "commands/command_bodies.h"

namespace quorvel {

Outcome run_compute_selection_sizes(const ComputeBytesArgs&, AppState& state) {
  bool have = state.scan.with([](std::optional<ScanCache>& s) { return s.has_value(); });
  if (!have) return failed(AppError::other("scan must be run before compute_selection_sizes"));
  return failed(AppError::other("the selection sizes are not built yet"));
}

}  // namespace quorvel
