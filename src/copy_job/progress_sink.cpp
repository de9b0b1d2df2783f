// Run-log append, then the event.
#include "copy_job/progress_sink.h"

namespace quorvel {

void ProgressSink::send(const CopyProgress& event) {
  if (auto line = run_log_line(event)) {
    std::lock_guard lock(log_lock_);
    log_.push_back(std::move(*line));
  }
  app_.emit(copy_progress_event, copy_progress_json(event));
}

std::vector<std::string> ProgressSink::lines() const {
  std::lock_guard lock(log_lock_);
  return {log_.begin(), log_.end()};
}

}  // namespace quorvel
