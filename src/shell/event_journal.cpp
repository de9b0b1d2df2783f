// Event ids, the kept frames and the fan-out to the streams.
#include "shell/event_journal.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "shell/event_bus.h"

namespace quorvel {

std::optional<std::uint64_t> last_event_id(std::string_view header) {
  std::uint64_t id = 0;
  if (header.empty() || header.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), id);
  if (ec != std::errc() || end != header.data() + header.size()) return std::nullopt;
  return id;
}

void EventJournal::queue(Stream& s, std::string_view frames) {
  // A backlog that drops its reader now needs its stream closed: that too is the stream's turn.
  if (s.backlog->add(frames) != StreamBacklog::Added::queued) s.wake();
}

void EventJournal::publish(std::string_view event, std::span<const std::string> payloads) {
  if (payloads.empty()) return;
  std::lock_guard lock(mutex_);
  Kept k{next_id_, next_id_ + payloads.size() - 1, sse_frames(event, payloads, next_id_)};
  next_id_ += payloads.size();
  for (auto& [key, s] : streams_) queue(s, k.frames);
  kept_bytes_ += k.frames.size();
  kept_.push_back(std::move(k));
  while (kept_bytes_ > keep_bytes_ && !kept_.empty()) {
    kept_bytes_ -= kept_.front().frames.size();
    kept_.pop_front();
  }
}

std::string EventJournal::missed_since(std::uint64_t last_seen) const {
  const std::uint64_t newest = next_id_ - 1;
  if (last_seen == newest) return {};
  // Kept from the one after the last seen on (an id past the newest is another run's).
  const std::uint64_t from = last_seen + 1;
  if (last_seen < newest && !kept_.empty() && kept_.front().first_id <= from) {
    std::string out;
    for (const Kept& k : kept_) {
      if (k.last_id < from) continue;
      if (k.first_id >= from) {
        out += k.frames;
        continue;
      }
      // The publish that holds the next id: from that id's frame on.
      const std::string mark = fmt::format("\n\nid: {}\n", from);
      out.append(k.frames, k.frames.find(mark) + 2);
    }
    return out;
  }
  return fmt::format("id: {}\nevent: {}\ndata: {{}}\n\n", newest, events_lost_event);
}

std::uint64_t EventJournal::join(std::shared_ptr<StreamBacklog> backlog, Wake wake,
                                 std::optional<std::uint64_t> last_seen) {
  std::lock_guard lock(mutex_);
  const std::uint64_t key = next_key_++;
  Stream& s = streams_[key] = Stream{std::move(backlog), std::move(wake)};
  if (last_seen) {
    std::string missed = missed_since(*last_seen);
    if (!missed.empty()) queue(s, missed);
  }
  return key;
}

void EventJournal::leave(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  streams_.erase(key);
}

void EventJournal::wait_for_room() const {
  std::vector<std::shared_ptr<StreamBacklog>> backlogs;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, s] : streams_) backlogs.push_back(s.backlog);
  }
  for (const auto& b : backlogs) b->wait_for_room(room_wait_);
}

}  // namespace quorvel
