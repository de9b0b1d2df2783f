// The frames waiting for one event stream: taken out all at once so that everything queued goes
// in one write, and counted until the reader has taken them, so that a sender can wait while the
// reader is far behind instead of queueing more. A reader is dropped (the backlog closed) when it
// is far past the bound even so, or when its stream gives it up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// The event-stream frames of events of one name, the first with id `first_id` and each next one
// more: "id: <id>", "event: <name>", "data: <payload>", blank line. Payloads are one-line JSON.
std::string sse_frames(std::string_view event, std::span<const std::string> payloads, std::uint64_t first_id);

class StreamBacklog {
 public:
  // `room`: the bytes behind past which senders that can wait do (wait_for_room); `cap`: the bytes
  // behind past which the reader is dropped, which only senders that do not wait reach.
  StreamBacklog(std::size_t room, std::size_t cap) : room_(room), cap_(cap) {}

  enum class Added { queued, queued_first, dropped };
  // Appends a frame (any thread). queued_first: the backlog was empty and no write was due, so
  // the caller must arrange one. dropped: the backlog is closed, or closes now since the frame
  // would put it past the cap; nothing more is kept.
  Added add(std::string_view frame);
  // Everything queued, in order; empty when nothing is. What is taken still counts as behind
  // until sent() says the reader has it. After an empty take the next add reports queued_first.
  std::string take();
  // The reader has taken `n` more bytes of what was taken out.
  void sent(std::size_t n);
  // Blocks while the reader is more than `room` bytes behind and the backlog is open, at most
  // `limit` (a stream that stops being served must not hold a sender for good).
  void wait_for_room(std::chrono::milliseconds limit);
  // Drops everything, refuses later frames and lets every waiting sender go.
  void close();
  bool closed() const;
  // Queued and taken but not yet sent.
  std::size_t behind() const;

 private:
  const std::size_t room_, cap_;
  mutable std::mutex mutex_;  // held for an append or a swap, by the senders and the network thread
  std::condition_variable roomy_;
  std::string frames_;
  std::size_t unsent_ = 0;  // taken out, not yet sent
  bool write_due_ = false;
  bool closed_ = false;
};

}  // namespace quorvel
