// The HTTP session: deadlines per phase, reading and routing a request, the body's quota, the
// answer and the linger after a refusal.
#include "shell/loopback_session.h"

#include <fmt/format.h>

#include "shell/loopback_event_stream.h"
#include "shell/loopback_host_rules.h"

namespace quorvel {
namespace {

// Compares only the category, so every Beast HTTP parse error counts. Socket errors such as end of
// stream or an aborted read fall outside it and lead to a silent close.
bool is_http_error(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::bad_version).category();
}

}  // namespace

// The connection is counted as soon as it exists; leave_table in the destructor undoes this unless
// close or open_stream already did.
LoopbackSession::LoopbackSession(Impl& host, tcp::socket socket)
    : host_(host), connections_(host.connections), socket_(std::move(socket)), timer_(host.io) {
  ++*connections_;
}

LoopbackSession::~LoopbackSession() { leave_table(); }

// The first request's deadline runs from the start of the session, not from its first byte.
void LoopbackSession::start() {
  new_request();
  arm(Phase::request, host_.limits.request_deadline);
  await_first_bytes();
}

// closed_ makes repeat calls harmless. disarm makes any deadline handler already queued a no-op,
// and a freed place goes at once to a waiting connection.
void LoopbackSession::close() {
  if (closed_) return;
  closed_ = true;
  disarm();
  leave_idle();
  beast::error_code ignore;
  socket_.shutdown(tcp::socket::shutdown_both, ignore);
  socket_.close(ignore);
  if (leave_table()) host_.admit_waiting();
}

// Each arm captures a fresh armed_ number. A handler whose number is stale does nothing, because
// cancel cannot stop a wait that already completed and is queued with success.
void LoopbackSession::arm(Phase phase, std::chrono::milliseconds after) {
  phase_ = phase;
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this(), armed = ++armed_](beast::error_code ec) {
    if (!ec && armed == self->armed_) self->on_deadline();
  });
}

void LoopbackSession::disarm() {
  ++armed_;
  timer_.cancel();
}

// Only a request phase that has bytes gets an answer. Cancelling the socket makes the pending read
// finish with an error, and refused_read then sees timed_out_.
void LoopbackSession::on_deadline() {
  if (phase_ == Phase::request && got_bytes_) {
    // The read in flight ends with an abort; its handler answers 408.
    timed_out_ = true;
    beast::error_code ignore;
    socket_.cancel(ignore);
    return;
  }
  close();  // nothing sent in time, idle too long, or a reader that does not read
}

// Returns true only on the first call, so a place in the table is freed exactly once.
bool LoopbackSession::leave_table() {
  if (!in_table_) return false;
  in_table_ = false;
  --*connections_;
  return true;
}

// Keys only grow, so the map's first entry is the longest idle. The entry is weak, so the map
// never keeps a session alive.
void LoopbackSession::enter_idle() {
  idle_key_ = ++host_.idle_order;
  host_.idle_sessions.emplace(idle_key_, weak_from_this());
}

void LoopbackSession::leave_idle() {
  if (idle_key_) host_.idle_sessions.erase(std::exchange(idle_key_, 0));
}

// A Beast parser reads one message, so each request gets a fresh one with the limits set again.
void LoopbackSession::new_request() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(host_.limits.max_header_bytes));
  parser_->body_limit(host_.limits.max_body_bytes);
  got_bytes_ = false;
  timed_out_ = false;
}

// Pipelined bytes already in buffer_ skip the idle phase, and their request deadline starts now.
void LoopbackSession::next_request() {
  new_request();
  if (buffer_.size() > 0) {
    got_bytes_ = true;
    arm(Phase::request, host_.limits.request_deadline);
    return read_header();
  }
  arm(Phase::idle, host_.limits.idle_timeout);
  enter_idle();
  await_first_bytes();
}

// Reading the first bytes separately lets them switch the idle deadline to the request deadline. A
// zero-byte read or an error closes the connection.
void LoopbackSession::await_first_bytes() {
  socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec || n == 0) return self->close();
    self->buffer_.commit(n);
    self->got_bytes_ = true;
    if (self->phase_ == Phase::idle) {
      self->leave_idle();
      self->arm(Phase::request, self->host_.limits.request_deadline);
    }
    self->read_header();
  });
}

void LoopbackSession::read_header() {
  http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_header(ec);
  });
}

// timed_out_ is tested first because the cancelled read reports an abort, not a parse error. It
// returns false for non-HTTP errors, which means the peer went away.
bool LoopbackSession::refused_read(const beast::error_code& ec) {
  if (timed_out_) refuse(408, "request not whole within the deadline\n");
  else if (ec == http::error::body_limit)
    refuse(413, fmt::format("request body larger than {} bytes\n", host_.limits.max_body_bytes));
  else if (ec == http::error::header_limit) refuse(431, "request header too large\n");
  else if (ec == http::error::bad_version && names_unsupported_version(received()))
    refuse(505, "HTTP version not supported\n");
  else if (is_http_error(ec)) refuse(400, "malformed request\n");
  else return false;
  return true;
}

// A view of the bytes buffer_ holds now, valid only until buffer_ changes.
std::string_view LoopbackSession::received() const {
  auto data = buffer_.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

// timed_out_ is checked even on success, so a header completed after the deadline fired still gets
// 408. "Content-Length: 0" counts as no body.
void LoopbackSession::on_header(beast::error_code ec) {
  if (ec || timed_out_) {
    if (!refused_read(ec)) close();  // went away
    return;
  }
  const auto& req = parser_->get();
  request_version_ = req.version();
  keep_alive_ = req.keep_alive();
  const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
  const RequestRoute route = route_request(req, has_body, host_.port, host_.token);
  switch (route.to) {
    case RequestRoute::To::refusal: return refuse(route.refusal.status, std::string(route.refusal.text));
    case RequestRoute::To::ipc_body: return read_body();
    case RequestRoute::To::event_stream: return open_stream();
    case RequestRoute::To::page: return serve_page(std::string(route.path));
  }
}

// A chunked body has no length, so it reserves the whole max_body_bytes. With the defaults (16 MiB
// each, 32 MiB in all), two chunked bodies fit at once and a third gets 503.
void LoopbackSession::read_body() {
  const std::size_t want = parser_->content_length() ? static_cast<std::size_t>(*parser_->content_length())
                                                     : host_.limits.max_body_bytes;
  auto reservation = host_.bodies.reserve(want);
  if (!reservation) return refuse(503, "too many request bodies at once\n");
  reservation_ = std::move(*reservation);
  auto read = [self = shared_from_this()] {
    http::async_read(self->socket_, self->buffer_, *self->parser_,
                     [self](beast::error_code ec, std::size_t) { self->on_body(ec); });
  };
  // The 100 Continue line is sent only when asked for. A failed write or a passed deadline goes to
  // on_body, which handles it like a failed read.
  if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
    static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
    return net::async_write(socket_, net::buffer(proceed), [self = shared_from_this(), read](beast::error_code ec, std::size_t) {
      if (ec || self->timed_out_) return self->on_body(ec);
      read();
    });
  }
  read();
}

// The reservation moves on with the body, so its share of the quota is not returned here.
void LoopbackSession::on_body(beast::error_code ec) {
  if (ec || timed_out_) {
    if (!refused_read(ec)) close();
    return;
  }
  disarm();  // the command may take its time; the reply is written under its own deadline
  phase_ = Phase::command;
  std::string body = std::move(parser_->get().body());
  auto self = shared_from_this();
  // Runs on the command thread and only posts. io_owner keeps the context alive, and respond's
  // closed_ check drops a reply for a session that closed meanwhile. An empty result means plain
  // text and no X-Quorvel-Result header.
  LoopbackCalls::Answer answer = [io = host_.io_owner, self](unsigned status, const char* result, std::string text) {
    std::string r = result ? result : "";
    net::post(*io, [self, status, r, text = std::move(text)]() mutable {
      self->respond(status, r.empty() ? "text/plain" : "application/json", std::move(text), r);
    });
  };
  // The host outlives its reader's and command thread's jobs: it joins both before anything
  // else goes.
  host_.calls->queue(std::move(body), std::move(reservation_), std::move(answer));
}

// A missing file is answered without refuse, so the connection stays kept alive.
void LoopbackSession::serve_page(const std::string& path) {
  auto asset = serve_asset(host_.assets, path == "/" ? "/index.html" : path);
  if (!asset) return respond(404, "text/plain", "not found\n");
  respond(200, asset->content_type, std::move(asset->body));
}

// The 503 is sent before the session leaves the table. After this, socket_ belongs to the stream,
// and the session ends once its last handler reference goes.
void LoopbackSession::open_stream() {
  if (host_.streams >= host_.limits.max_streams) return refuse(503, "too many event streams\n");
  // A stream is counted among the streams, not in the connection table.
  disarm();
  if (leave_table()) host_.admit_waiting();
  const auto last_seen = parser_->get()["Last-Event-ID"];
  auto s = std::make_shared<EventStream>(host_, std::move(socket_));
  s->start(last_event_id(std::string_view(last_seen.data(), last_seen.size())));
}

// keep_alive_ false makes the reply say close, and lingering_ makes the write handler linger
// instead of closing.
void LoopbackSession::refuse(unsigned status, std::string text) {
  keep_alive_ = false;
  lingering_ = true;
  respond(status, "text/plain", std::move(text));
}

// Half-closing the sending side marks the end of the reply. Reads then discard input until the
// peer closes or the linger deadline closes the connection.
void LoopbackSession::linger() {
  beast::error_code ignore;
  socket_.shutdown(tcp::socket::shutdown_send, ignore);
  arm(Phase::lingering, host_.limits.refusal_linger);
  drain();
}

void LoopbackSession::drain() {
  socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->close();
    self->drain();
  });
}

// closed_ covers late command replies. No connection is kept once the host is stopping. The
// handler holds res so the message lives through the write, and the writing deadline closes a
// client that does not read.
void LoopbackSession::respond(unsigned status, const std::string& type, std::string body, const std::string& result) {
  if (closed_) return;
  auto res = std::make_shared<http::response<http::string_body>>();
  res->result(status);
  res->version(11);
  res->set(http::field::content_type, type);
  res->set(http::field::cache_control, "no-store");
  for (const auto& h : page_hardening_headers)
    res->set(beast::string_view(h.name.data(), h.name.size()), beast::string_view(h.value.data(), h.value.size()));
  if (!result.empty()) res->set("X-Quorvel-Result", result);
  res->body() = std::move(body);
  const bool keep = keep_alive_ && !host_.stopping;
  res->keep_alive(keep);
  // An HTTP/1.0 client keeps the connection only when told so.
  if (keep && request_version_ == 10) res->set(http::field::connection, "keep-alive");
  res->prepare_payload();
  arm(Phase::writing, host_.limits.write_deadline);
  http::async_write(socket_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
    self->disarm();
    if (!ec && self->lingering_) return self->linger();
    if (ec || !keep) return self->close();
    self->next_request();
  });
}

}  // namespace quorvel
