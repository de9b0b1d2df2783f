// Bounded frame backlog.
#include "shell/stream_backlog.h"

namespace quorvel {

StreamBacklog::Added StreamBacklog::add(std::string_view frame) {
  std::lock_guard lock(mutex_);
  if (overrun_) return Added::overrun;
  if (frames_.size() + frame.size() > max_bytes_) {
    overrun_ = true;
    frames_.clear();
    frames_.shrink_to_fit();
    return Added::overrun;
  }
  frames_.append(frame);
  if (write_due_) return Added::queued;
  write_due_ = true;
  return Added::queued_first;
}

std::string StreamBacklog::take() {
  std::lock_guard lock(mutex_);
  std::string out;
  out.swap(frames_);
  write_due_ = !out.empty();
  return out;
}

bool StreamBacklog::overrun() const {
  std::lock_guard lock(mutex_);
  return overrun_;
}

}  // namespace quorvel
