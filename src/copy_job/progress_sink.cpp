// Run-log append and event queue, then the queued events handed on by one sender at a time.
#include "copy_job/progress_sink.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr std::size_t max_batch = 256;

}  // namespace

void ProgressSink::send(const CopyProgress& event) {
  std::optional<std::string> line = run_log_line(event);
  std::string payload = copy_progress_json(event);
  {
    std::lock_guard lock(queue_lock_);
    if (line) append_line(*line);
    queued_.push_back(std::move(payload));
  }
  std::vector<std::string> batch;
  for (;;) {
    std::unique_lock turn(handing_on_, std::try_to_lock);
    // Whoever holds the turn looks at the queue again after giving it up, so what we queued is
    // handed on by them.
    if (!turn) return;
    for (;;) {
      {
        std::lock_guard lock(queue_lock_);
        batch.swap(queued_);
      }
      if (batch.empty()) break;
      // In bounded pieces, so that no host has to take a whole job's events in one go.
      for (std::size_t from = 0; from < batch.size(); from += max_batch) {
        const std::size_t n = std::min(max_batch, batch.size() - from);
        app_.emit_batch(copy_progress_event, std::span<const std::string>(batch).subspan(from, n));
      }
      batch.clear();
    }
    turn.unlock();
    std::lock_guard lock(queue_lock_);
    if (queued_.empty()) return;
  }
}

void ProgressSink::note(std::string line) {
  std::lock_guard lock(queue_lock_);
  append_line(line);
}

void ProgressSink::append_line(std::string_view line) {
  if (!log_.empty()) log_ += '\n';
  line_starts_.push_back(log_.size());
  log_ += line;
}

std::vector<std::string> ProgressSink::lines() const {
  std::lock_guard lock(queue_lock_);
  std::vector<std::string> out;
  out.reserve(line_starts_.size());
  for (std::size_t i = 0; i < line_starts_.size(); ++i) {
    const std::size_t end = i + 1 < line_starts_.size() ? line_starts_[i + 1] - 1 : log_.size();
    out.push_back(log_.substr(line_starts_[i], end - line_starts_[i]));
  }
  return out;
}

std::string ProgressSink::log_text() const {
  std::lock_guard lock(queue_lock_);
  return log_;
}

}  // namespace quorvel
