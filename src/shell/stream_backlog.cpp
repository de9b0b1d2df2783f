// Bounded frame backlog.
#include "shell/stream_backlog.h"

namespace quorvel {

std::string sse_frames(std::string_view event, std::span<const std::string> payloads) {
  std::size_t size = 0;
  for (const auto& p : payloads) size += event.size() + p.size() + 16;
  std::string out;
  out.reserve(size);
  for (const auto& p : payloads) {
    out += "event: ";
    out += event;
    out += "\ndata: ";
    out += p;
    out += "\n\n";
  }
  return out;
}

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
