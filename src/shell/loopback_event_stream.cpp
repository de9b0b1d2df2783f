// The event stream: subscription, backlog, the one write in flight and the keep-alive frames.
#include "shell/loopback_event_stream.h"

#include <fmt/format.h>

namespace quorvel {

EventStream::EventStream(Impl& h, tcp::socket s)
    : host(h), socket(std::move(s)), backlog(h.limits.max_stream_backlog), write_timer(h.io), keep_alive(h.io),
      core(h.core) {}

EventStream::~EventStream() {
  if (subscription) core->events.unsubscribe(subscription);
}

void EventStream::start() {
  ++host.streams;
  host.open_streams.insert(shared_from_this());
  std::weak_ptr<EventStream> weak = shared_from_this();
  subscription = core->events.subscribe_batches([weak, io = host.io_owner](const std::string& event,
                                                                            std::span<const std::string> payloads) {
    auto self = weak.lock();
    if (!self) return;
    auto added = self->backlog.add(sse_frames(event, payloads));
    if (added == StreamBacklog::Added::queued) return;
    net::post(*io, [self] { self->flush(); });
  });
  writing =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  write();
  watch();
  arm_keep_alive();
}

void EventStream::watch() {
  socket.async_read_some(net::buffer(ignored), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->close();
    self->watch();
  });
}

void EventStream::arm_keep_alive() {
  keep_alive.expires_after(host.limits.keep_alive_interval);
  keep_alive.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closed) return;
    if (self->backlog.add(": keep-alive\n\n") != StreamBacklog::Added::queued) self->flush();
    self->arm_keep_alive();
  });
}

void EventStream::flush() {
  if (closed || in_write) return;
  if (backlog.overrun()) return close();  // fell too far behind
  std::string frames = backlog.take();
  if (frames.empty()) return;
  writing = fmt::format("{:x}\r\n", frames.size());
  writing += frames;
  writing += "\r\n";
  write();
}

void EventStream::write() {
  in_write = true;
  write_timer.expires_after(host.limits.write_deadline);
  write_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->close();  // the reader has stopped reading
  });
  net::async_write(socket, net::buffer(writing), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->in_write = false;
    self->write_timer.cancel();
    self->writing = std::string();
    if (ec) return self->close();
    self->flush();
  });
}

void EventStream::close() {
  if (closed) return;
  closed = true;
  if (subscription) core->events.unsubscribe(std::exchange(subscription, 0));
  beast::error_code ignore;
  socket.shutdown(tcp::socket::shutdown_both, ignore);
  socket.close(ignore);
  write_timer.cancel();
  keep_alive.cancel();
  --host.streams;
  host.open_streams.erase(shared_from_this());
}

}  // namespace quorvel
