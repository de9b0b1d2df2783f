// Bounded frame backlog.
#include "shell/stream_backlog.h"

#include <fmt/format.h>

namespace quorvel {

// The reservation allows 40 bytes per frame beyond the name and payload. For event x, payload {}
// and first id 7, the frame is id: 7, event: x and data: {}, each on its own line, then a blank
// line.
std::string sse_frames(std::string_view event, std::span<const std::string> payloads, std::uint64_t first_id) {
  std::size_t size = 0;
  for (const auto& p : payloads) size += event.size() + p.size() + 40;
  std::string out;
  out.reserve(size);
  std::uint64_t id = first_id;
  for (const auto& p : payloads) {
    out += "id: ";
    fmt::format_to(std::back_inserter(out), "{}", id++);
    out += "\nevent: ";
    out += event;
    out += "\ndata: ";
    out += p;
    out += "\n\n";
  }
  return out;
}

StreamBacklog::Added StreamBacklog::add(std::string_view frame) {
  std::lock_guard lock(mutex_);
  if (closed_) return Added::dropped;
  // Taken but unsent bytes count toward the cap. With cap 100, 60 bytes queued and 30 unsent, a
  // 20-byte frame makes 110 and the reader is dropped. Waiting senders are woken so they see
  // closed_.
  if (frames_.size() + unsent_ + frame.size() > cap_) {
    closed_ = true;
    frames_.clear();
    frames_.shrink_to_fit();
    roomy_.notify_all();
    return Added::dropped;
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
  unsent_ += out.size();
  // While a taken batch is out, write_due_ stays set and adds meanwhile report queued; only an
  // empty take clears it.
  write_due_ = !out.empty();
  return out;
}

void StreamBacklog::sent(std::size_t n) {
  std::lock_guard lock(mutex_);
  // Clamped because close() zeroes unsent_ while a write may still report its bytes.
  unsent_ -= std::min(n, unsent_);
  if (frames_.size() + unsent_ <= room_) roomy_.notify_all();
}

void StreamBacklog::wait_for_room(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  roomy_.wait_for(lock, limit, [&] { return closed_ || frames_.size() + unsent_ <= room_; });

}

void StreamBacklog::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  frames_.clear();
  frames_.shrink_to_fit();
  unsent_ = 0;
  roomy_.notify_all();
}

bool StreamBacklog::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t StreamBacklog::behind() const {
  std::lock_guard lock(mutex_);
  return frames_.size() + unsent_;
}

}  // namespace quorvel
