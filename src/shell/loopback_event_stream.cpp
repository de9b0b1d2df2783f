// The event stream: its place in the journal, the backlog, the one write in flight with its
// stall limit, and the keep-alive frames.
#include "shell/loopback_event_stream.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace quorvel {

EventStream::EventStream(Impl& h, tcp::socket s)
    : host(h), socket(std::move(s)),
      backlog(std::make_shared<StreamBacklog>(h.limits.max_stream_backlog,
                                              2 * h.limits.max_stream_backlog + h.limits.stream_replay)),
      write_timer(h.io), keep_alive(h.io), journal(h.journal) {}

EventStream::~EventStream() {
  // close() zeroes the key, so a stream that closed already does not leave the journal a second
  // time.
  if (journal_key) journal->leave(journal_key);
}

void EventStream::start(std::optional<std::uint64_t> last_seen) {
  ++host.streams;
  host.open_streams.insert(shared_from_this());
  std::weak_ptr<EventStream> weak = shared_from_this();
  head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Writing the head first sets in_write, so a wake caused by join's replay finds a write busy;
  // the replayed frames go out after the head, when that write's completion calls flush().
  write();
  journal_key = journal->join(
      backlog,
      [weak, io = host.io_owner] {
        net::post(*io, [weak] {
          if (auto self = weak.lock()) self->flush();
        });
      },
      last_seen);
  watch();
  arm_keep_alive();
}

void EventStream::watch() {
  // The client sends nothing on an event stream: the read only notices the peer closing, and any
  // bytes read are discarded.
  socket.async_read_some(net::buffer(ignored), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->close();
    self->watch();
  });
}

void EventStream::arm_keep_alive() {
  keep_alive.expires_after(host.limits.keep_alive_interval);
  keep_alive.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closed) return;
    // As with the journal's frames, any result other than queued means the backlog needs its
    // writer (or its close), so flush() is called.
    if (self->backlog->add(": keep-alive\n\n") != StreamBacklog::Added::queued) self->flush();
    self->arm_keep_alive();
  });
}

void EventStream::flush() {
  if (closed || in_write) return;
  // Checked before take(), so a closed backlog's frames are never written.
  if (backlog->closed()) return close();  // far past the bound: its senders did not wait
  frames = backlog->take();
  if (frames.empty()) return;
  // Chunked encoding puts the size in hex: 300 bytes of frames give "12c\r\n".
  head = fmt::format("{:x}\r\n", frames.size());
  write();
}

std::array<net::const_buffer, 3> EventStream::unwritten() const {
  static constexpr std::string_view chunk_end = "\r\n";
  // The chunk's closing CRLF follows only a non-empty body, so the response head goes out alone.
  const std::string_view parts[3] = {head, frames, frames.empty() ? std::string_view() : chunk_end};
  std::array<net::const_buffer, 3> out;
  std::size_t skip = written;
  // Skips the `written` bytes across the three parts: with a 5-byte head, 300 bytes of frames and
  // 100 written, the head is empty, the frames start at offset 95, and the 2-byte CRLF follows.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t from = std::min(skip, parts[i].size());
    skip -= from;
    out[i] = net::buffer(parts[i].data() + from, parts[i].size() - from);
  }
  return out;
}

void EventStream::write() {
  in_write = true;
  written = 0;
  write_some();
}

void EventStream::write_some() {
  // Re-armed for each partial write, so the limit applies to a reader that takes nothing for that
  // long, not to the whole batch.
  write_timer.expires_after(host.limits.stream_stall);
  write_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->close();  // the reader has taken nothing for the stall limit
  });
  socket.async_write_some(unwritten(), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return self->close();
    self->written += n;
    self->backlog->sent(n);
    if (net::buffer_size(self->unwritten()) > 0) return self->write_some();
    self->in_write = false;
    self->write_timer.cancel();
    self->head = std::string();
    self->frames = std::string();
    self->backlog->sent(std::numeric_limits<std::size_t>::max());
    // Frames queued during the write produced no wake, since the backlog was not idle, so they are
    // picked up here.
    self->flush();
  });
}

void EventStream::close() {
  // Reads, failed writes, the stall timer and flush() can each call close(); the flag makes the
  // later calls return at once.
  if (closed) return;
  closed = true;
  backlog->close();  // lets its waiting senders go
  if (journal_key) journal->leave(std::exchange(journal_key, 0));
  beast::error_code ignore;
  socket.shutdown(tcp::socket::shutdown_both, ignore);
  socket.close(ignore);
  write_timer.cancel();
  keep_alive.cancel();
  --host.streams;
  // Drops the host's reference; the handlers still pending hold their own, so the stream lives
  // until they have run.
  host.open_streams.erase(shared_from_this());
}

}  // namespace quorvel
