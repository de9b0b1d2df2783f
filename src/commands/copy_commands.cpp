// Interim: the copy commands land with the copy work.
#include "commands/command_bodies.h"

namespace quorvel {

Outcome run_start_copy(const AppHandle&, const Selection&, const std::string&, AppState& state) {
  bool have = state.scan.with([](std::optional<ScanCache>& s) { return s.has_value(); });
  if (!have) return failed(AppError::other("no scan in state"));
  return failed(AppError::other("the copy job is not built yet"));
}

Outcome run_cancel_copy(AppState& state) {
  state.job.with([](CancelFlag& flag) {
    if (flag) flag->store(true);
  });
  return reply_null();
}

}  // namespace quorvel
