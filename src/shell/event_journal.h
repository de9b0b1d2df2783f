// What the loopback host's event streams read: each event is framed once with its id and goes to
// every open stream's backlog in id order; the last few megabytes of frames are kept, so that a
// stream that connects again with the last id it saw gets what it missed, or, when that is no
// longer kept, a first message saying that events were lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/stream_backlog.h"

namespace quorvel {

// The id that a "Last-Event-ID" header names: decimal digits only, else none.
std::optional<std::uint64_t> last_event_id(std::string_view header);

class EventJournal {
 public:
  // `keep_bytes`: the frames kept for streams that connect again; `room_wait`: the longest a
  // sender waits for one stream's room.
  EventJournal(std::size_t keep_bytes, std::chrono::milliseconds room_wait)
      : keep_bytes_(keep_bytes), room_wait_(room_wait) {}

  // Any thread: frames the events, keeps them, queues them on every open stream.
  void publish(std::string_view event, std::span<const std::string> payloads);

  // Called (with the journal locked, so it must only hand the work on) when a frame finds a
  // stream's backlog idle, or closes it: the stream's write (or close) is to be arranged.
  using Wake = std::function<void()>;
  // A stream from now on; `last_seen`: the id that a stream connecting again saw last. Its
  // backlog starts with what it missed, or with the lost message. The key is for leave().
  std::uint64_t join(std::shared_ptr<StreamBacklog> backlog, Wake wake, std::optional<std::uint64_t> last_seen);
  void leave(std::uint64_t key);
  // Waits until every open stream has room (or was dropped), at most `room_wait` each.
  void wait_for_room() const;

 private:
  struct Kept {  // the frames of one publish
    std::uint64_t first_id, last_id;
    std::string frames;
  };
  struct Stream {
    std::shared_ptr<StreamBacklog> backlog;
    Wake wake;
  };
  void queue(Stream& s, std::string_view frames);       // with the lock held
  std::string missed_since(std::uint64_t last_seen) const;  // with the lock held

  const std::size_t keep_bytes_;
  const std::chrono::milliseconds room_wait_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::deque<Kept> kept_;
  std::size_t kept_bytes_ = 0;
  std::uint64_t next_key_ = 1;
  std::map<std::uint64_t, Stream> streams_;
};

}  // namespace quorvel
