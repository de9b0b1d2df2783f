// The frames waiting for one event stream: bounded, taken out all at once so that everything
// queued goes in one write, and marked overrun when its reader falls too far behind.
#pragma once

#include <cstddef>
#include <mutex>  // lock_guard
#include <span>
#include <string>
#include <string_view>

#include "platform/spin_lock.h"

namespace quorvel {

// The event-stream frames of events of one name: "event: <name>", "data: <payload>", blank line.
// Payloads are one-line JSON.
std::string sse_frames(std::string_view event, std::span<const std::string> payloads);

class StreamBacklog {
 public:
  explicit StreamBacklog(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  enum class Added { queued, queued_first, overrun };
  // Appends a frame (any thread). queued_first: the backlog was empty and no write was due, so
  // the caller must arrange one. overrun: the bound is passed; the stream is to be closed, and
  // nothing more is kept.
  Added add(std::string_view frame);
  // Everything queued, in order; empty when nothing is. After an empty take the next add
  // reports queued_first again.
  std::string take();
  bool overrun() const;

 private:
  mutable SpinLock mutex_;  // held for an append or a swap, by the sender and the network thread
  std::size_t max_bytes_;
  std::string frames_;
  bool write_due_ = false;
  bool overrun_ = false;
};

}  // namespace quorvel
