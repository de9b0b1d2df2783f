// One /events stream of the loopback host: the page's events as server-sent events, each with
// its id, queued in the stream's backlog and written one batch per turn. A reader far behind
// makes the senders wait (the copy job's workers pause); one that takes nothing for the stall
// limit is dropped, and so is one far past the bound because its senders did not wait.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/event_journal.h"
#include "shell/loopback_host_impl.h"
#include "shell/stream_backlog.h"

namespace quorvel {

struct EventStream : std::enable_shared_from_this<EventStream> {
  Impl& host;
  tcp::socket socket;
  std::shared_ptr<StreamBacklog> backlog;
  net::steady_timer write_timer, keep_alive;
  std::shared_ptr<EventJournal> journal;
  std::uint64_t journal_key = 0;
  // The write in flight: a chunk's size line (or the response head), its frames as taken from
  // the backlog (not copied), and how much of them the socket has taken.
  std::string head, frames;
  std::size_t written = 0;
  bool in_write = false, closed = false;
  char ignored[256];

  EventStream(Impl& h, tcp::socket s);
  ~EventStream();

  // Counts the stream, writes the response head and joins the journal; `last_seen`: the id that
  // a stream connecting again saw last, whose backlog starts with what it missed (or the lost
  // message).
  void start(std::optional<std::uint64_t> last_seen);
  // Network thread only.
  void close();

 private:
  // The client sends nothing on a stream; a read ends only when it goes away.
  void watch();
  void arm_keep_alive();
  void flush();
  void write();
  // Piece by piece, so that every byte the reader takes restarts the stall limit.
  void write_some();
  std::array<net::const_buffer, 3> unwritten() const;
};

}  // namespace quorvel
