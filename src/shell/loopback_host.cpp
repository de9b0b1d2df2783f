// HTTP implementation of the shell on loopback, event-driven (Boost.Beast on one network
// thread): a slow or stalled client holds a few bytes and a timer, never a thread, so every
// other request is still answered. Commands run on a thread of their own, as on a window's
// main thread; their replies come back to the network thread.
#include "shell/loopback_host.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "platform/environment.h"
#include "shell/json_depth.h"
#include "shell/loopback_host_rules.h"
#include "shell/stream_backlog.h"

namespace quorvel {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// The value of `name` in a query string, if present.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    std::size_t eq = part.find('=');
    if (percent_decoded(part.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decoded(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// A share of the bytes that request bodies may hold at once; given back when dropped.
class BodyReservation {
 public:
  BodyReservation() = default;
  BodyReservation(std::shared_ptr<std::atomic<std::size_t>> pool, std::size_t n) : pool_(std::move(pool)), n_(n) {}
  BodyReservation(BodyReservation&& o) noexcept : pool_(std::move(o.pool_)), n_(std::exchange(o.n_, 0)) {}
  BodyReservation& operator=(BodyReservation&& o) noexcept {
    release();
    pool_ = std::move(o.pool_);
    n_ = std::exchange(o.n_, 0);
    return *this;
  }
  ~BodyReservation() { release(); }
  void release() {
    if (pool_ && n_) pool_->fetch_sub(n_);
    n_ = 0;
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> pool_;
  std::size_t n_ = 0;
};

// Runs queued jobs one after the other on one thread.
class SerialThread {
 public:
  SerialThread() : thread_([this] { work(); }) {}
  ~SerialThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Reply channel that hands the one reply to a callback (which takes it to the network thread).
class CallbackReply : public ReplyChannel {
 public:
  explicit CallbackReply(std::function<void(bool, std::string)> done) : done_(std::move(done)) {}

 protected:
  void deliver(bool ok, std::string body) override { done_(ok, std::move(body)); }

 private:
  std::function<void(bool, std::string)> done_;
};

}  // namespace

struct EventStream;
class LoopbackSession;
struct WaitingConnection;

struct LoopbackHost::Impl : std::enable_shared_from_this<LoopbackHost::Impl> {
  std::shared_ptr<ShellCore> core;
  const AssetTable& assets;
  IpcRouter router;
  std::string token;
  LoopbackLimits limits;
  int port = 0;
  std::atomic<bool> stopping{false};
  // The connection table's count. Shared with the connections, which may outlive the host
  // inside a network context that a late reply still holds.
  std::shared_ptr<std::atomic<std::size_t>> connections = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t streams = 0;  // network thread only
  std::shared_ptr<std::atomic<std::size_t>> bodies = std::make_shared<std::atomic<std::size_t>>(0);
  // Replies and events from other threads are posted here; they hold the context, never the
  // host, so the host is never torn down on its own command thread.
  std::shared_ptr<net::io_context> io_owner = std::make_shared<net::io_context>(1);
  net::io_context& io = *io_owner;
  tcp::acceptor acceptor{io};
  net::steady_timer accept_pause{io};
  int spare_fd = -1;  // given up to refuse connections when descriptors run out
  // Network thread only: the streams; the kept-alive connections waiting for a request, oldest
  // first (the first to go when the table is full); the connections waiting for a place.
  std::set<std::shared_ptr<EventStream>> open_streams;
  std::map<std::uint64_t, std::weak_ptr<LoopbackSession>> idle_sessions;
  std::uint64_t idle_order = 0;
  std::deque<std::shared_ptr<WaitingConnection>> waiting;
  // 503s being written; shared like the table's count.
  std::shared_ptr<std::atomic<std::size_t>> refusals = std::make_shared<std::atomic<std::size_t>>(0);
  std::unique_ptr<SerialThread> commands = std::make_unique<SerialThread>();
  std::unique_ptr<SerialThread> readers = std::make_unique<SerialThread>();  // reads large /ipc bodies

  Impl(std::shared_ptr<ShellCore> c, const AssetTable& a, Dispatcher d, std::string t, LoopbackLimits l)
      : core(std::move(c)), assets(a), router(std::move(d)), token(std::move(t)), limits(l) {
    // No native dialogs here: the user types the path, and alerts are the browser's own.
    router.add_builtin("plugin:dialog|open", [](Invoke call) { call.reply->resolve("null"); });
    router.add_builtin("plugin:dialog|message", [](Invoke call) { call.reply->resolve("null"); });
  }

  ~Impl() {
    io.stop();
    // Each waits for the job that runs and drops the later ones; the reader first, as it posts
    // to the command thread.
    readers.reset();
    commands.reset();
    if (spare_fd >= 0) ::close(spare_fd);
  }

  bool host_allowed(const Request& req) const {
    auto host = sv(req[http::field::host]);
    if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) return false;
    if (req.find(http::field::origin) != req.end()) {
      auto origin = sv(req[http::field::origin]);
      if (origin != fmt::format("http://127.0.0.1:{}", port) && origin != fmt::format("http://localhost:{}", port))
        return false;
    }
    return true;
  }

  bool token_given(const Request& req, std::string_view query) const {
    if (auto bearer = bearer_credentials(sv(req[http::field::authorization])); bearer && same_secret(*bearer, token))
      return true;
    auto q = query_param(query, "token");
    return q && same_secret(*q, token);
  }

  using Answer = std::function<void(unsigned status, const char* result, std::string text)>;

  // One /ipc body's call, or nothing once the refusal has been answered.
  std::optional<Invoke> read_call(std::string body, BodyReservation reservation, const Answer& answer) {
    try {
      auto doc = parse_json_within_depth(body, limits.max_json_depth);
      body = std::string();
      reservation.release();
      if (!doc) {
        answer(400, nullptr, fmt::format("request body is not accepted: {}\n", doc.error()));
        return std::nullopt;
      }
      auto cmd = doc->is_object() ? doc->find("cmd") : doc->end();
      if (!doc->is_object() || cmd == doc->end() || !cmd->is_string()) {
        answer(400, nullptr, "request body needs a string member \"cmd\"\n");
        return std::nullopt;
      }
      nlohmann::json args = nlohmann::json::object();
      if (auto a = doc->find("args"); a != doc->end()) args = std::move(*a);
      auto reply = std::make_shared<CallbackReply>([answer](bool ok, std::string text) {
        answer(200, ok ? "ok" : "err", std::move(text));
      });
      return Invoke{cmd->get<std::string>(), std::move(args), reply, AppHandle(core)};
    } catch (const std::exception& e) {
      answer(500, nullptr, fmt::format("internal error: {}\n", e.what()));
    } catch (...) {
      answer(500, nullptr, "internal error\n");
    }
    return std::nullopt;
  }

  // On the command thread.
  void run_call(Invoke call, const Answer& answer) {
    try {
      router.route(std::move(call), CallOrigin{});
    } catch (const std::exception& e) {
      answer(500, nullptr, fmt::format("internal error: {}\n", e.what()));
    } catch (...) {
      answer(500, nullptr, "internal error\n");
    }
  }

  // A body is read on the command thread, in its place among the calls, unless it is large:
  // then the reader thread reads it and queues its call once read, so that the commands behind
  // it run meanwhile instead of waiting for the read of a selection of thousands of wheels.
  // Large bodies still run in the order they arrived.
  void queue_ipc(std::string body, BodyReservation reservation, Answer answer) {
    auto held = std::make_shared<BodyReservation>(std::move(reservation));
    if (body.size() < read_apart_bytes) {
      commands->post([this, body = std::move(body), held, answer]() mutable {
        if (auto call = read_call(std::move(body), std::move(*held), answer)) run_call(std::move(*call), answer);
      });
      return;
    }
    readers->post([this, body = std::move(body), held, answer]() mutable {
      auto call = read_call(std::move(body), std::move(*held), answer);
      if (!call) return;
      commands->post([this, call = std::make_shared<Invoke>(std::move(*call)), answer] { run_call(std::move(*call), answer); });
    });
  }
  static constexpr std::size_t read_apart_bytes = 64 * 1024;

  void accept();
  // A new connection: a place in the table, a wait for one, or 503.
  void admit(tcp::socket socket);
  void start_session(tcp::socket socket);
  // Closes the longest-idle kept-alive connection; false when there is none.
  bool close_longest_idle();
  // Gives the places that are free to the connections that wait, oldest first.
  void admit_waiting();
  void refuse_busy(tcp::socket socket);
  void refuse_while_short_of_descriptors();
  void close_all();
};

using Impl = LoopbackHost::Impl;

// One event stream: frames queue in a bounded backlog and go out in one write per turn.
struct EventStream : std::enable_shared_from_this<EventStream> {
  Impl& host;
  tcp::socket socket;
  StreamBacklog backlog;
  net::steady_timer write_timer, keep_alive;
  std::shared_ptr<ShellCore> core;
  std::uint64_t subscription = 0;
  std::string writing;
  bool in_write = false, closed = false;
  char ignored[256];

  EventStream(Impl& h, tcp::socket s)
      : host(h), socket(std::move(s)), backlog(h.limits.max_stream_backlog), write_timer(h.io), keep_alive(h.io),
        core(h.core) {}
  ~EventStream() {
    if (subscription) core->events.unsubscribe(subscription);
  }

  void start() {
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

  // The client sends nothing on a stream; a read ends only when it goes away.
  void watch() {
    socket.async_read_some(net::buffer(ignored), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watch();
    });
  }

  void arm_keep_alive() {
    keep_alive.expires_after(host.limits.keep_alive_interval);
    keep_alive.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed) return;
      if (self->backlog.add(": keep-alive\n\n") != StreamBacklog::Added::queued) self->flush();
      self->arm_keep_alive();
    });
  }

  void flush() {
    if (closed || in_write) return;
    if (backlog.overrun()) return close();  // fell too far behind
    std::string frames = backlog.take();
    if (frames.empty()) return;
    writing = fmt::format("{:x}\r\n", frames.size());
    writing += frames;
    writing += "\r\n";
    write();
  }

  void write() {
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

  void close() {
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
};

// A connection that found the table full, held until a place frees or its wait is over.
struct WaitingConnection {
  tcp::socket socket;
  net::steady_timer timer;
  explicit WaitingConnection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
};

namespace {

const std::string busy_text = "too many connections\n";
const std::string busy_response = fmt::format(
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
    busy_text.size(), busy_text);

// The part of a socket's input that has already arrived, read away so that a close does not
// turn into a reset that could take the answer with it.
void drain_arrived(int fd) {
  char discard[4096];
  while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
}

// 503 on a socket that cannot be kept: written at once (it fits any socket buffer), then closed.
void refuse_at_once(int fd) {
  (void)::send(fd, busy_response.data(), busy_response.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  drain_arrived(fd);
  ::close(fd);
}

// 503, then the client's request read away for a moment so that it sees the answer.
struct BusyRefusal : std::enable_shared_from_this<BusyRefusal> {
  tcp::socket socket;
  net::steady_timer timer;
  std::shared_ptr<std::atomic<std::size_t>> count;
  char discard[4096];
  BusyRefusal(tcp::socket s, std::shared_ptr<std::atomic<std::size_t>> c)
      : socket(std::move(s)), timer(socket.get_executor()), count(std::move(c)) {
    ++*count;
  }
  ~BusyRefusal() { --*count; }
  void start() {
    timer.expires_after(std::chrono::seconds(2));
    timer.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->socket.close(ec);
    });
    net::async_write(socket, net::buffer(busy_response), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->socket.shutdown(tcp::socket::shutdown_send, ec);
      self->drain();
    });
  }
  void drain() {
    socket.async_read_some(net::buffer(discard), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->drain();
    });
  }
  void finish() {
    beast::error_code ignore;
    timer.cancel();
    socket.close(ignore);
  }
};

bool is_http_error(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::bad_version).category();
}

}  // namespace

// One HTTP connection: a request at a time. A new connection's first request must be whole
// within the request deadline from the moment it is taken, sent bytes or not; the idle time
// applies only between exchanges.
class LoopbackSession : public std::enable_shared_from_this<LoopbackSession> {
 public:
  LoopbackSession(Impl& host, tcp::socket socket)
      : host_(host), connections_(host.connections), socket_(std::move(socket)), timer_(host.io) {
    ++*connections_;
  }
  ~LoopbackSession() { leave_table(); }

  void start() {
    new_request();
    arm(Phase::request, host_.limits.request_deadline);
    await_first_bytes();
  }

  // Handlers only (the host is alive there).
  void close() {
    if (closed_) return;
    closed_ = true;
    disarm();
    leave_idle();
    beast::error_code ignore;
    socket_.shutdown(tcp::socket::shutdown_both, ignore);
    socket_.close(ignore);
    if (leave_table()) host_.admit_waiting();
  }

 private:
  // What the connection waits for, which says what its timer does when it runs out.
  enum class Phase { request, idle, command, writing, lingering };

  void arm(Phase phase, std::chrono::milliseconds after) {
    phase_ = phase;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), armed = ++armed_](beast::error_code ec) {
      if (!ec && armed == self->armed_) self->on_deadline();
    });
  }
  void disarm() {
    ++armed_;
    timer_.cancel();
  }

  void on_deadline() {
    if (phase_ == Phase::request && got_bytes_) {
      // The read in flight ends with an abort; its handler answers 408.
      timed_out_ = true;
      beast::error_code ignore;
      socket_.cancel(ignore);
      return;
    }
    close();  // nothing sent in time, idle too long, or a reader that does not read
  }

  bool leave_table() {
    if (!in_table_) return false;
    in_table_ = false;
    --*connections_;
    return true;
  }
  void enter_idle() {
    idle_key_ = ++host_.idle_order;
    host_.idle_sessions.emplace(idle_key_, weak_from_this());
  }
  void leave_idle() {
    if (idle_key_) host_.idle_sessions.erase(std::exchange(idle_key_, 0));
  }

  void new_request() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(host_.limits.max_header_bytes));
    parser_->body_limit(host_.limits.max_body_bytes);
    got_bytes_ = false;
    timed_out_ = false;
  }

  // The next request after a completed exchange: bytes already here, or the idle wait.
  void next_request() {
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

  void await_first_bytes() {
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

  void read_header() {
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  // The answer to a request that could not be read whole; false when the connection just ends.
  bool refused_read(const beast::error_code& ec) {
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

  // What has arrived and is not parsed yet: a refused request's start.
  std::string_view received() const {
    auto data = buffer_.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  void on_header(beast::error_code ec) {
    if (ec || timed_out_) {
      if (!refused_read(ec)) close();  // went away
      return;
    }
    const Request& req = parser_->get();
    request_version_ = req.version();
    keep_alive_ = req.keep_alive();
    if (auto refusal = framing_refusal(req)) return refuse(refusal->status, std::string(refusal->text));
    if (!host_.host_allowed(req)) return refuse(403, "forbidden\n");
    std::string_view target(req.target().data(), req.target().size());
    std::size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    const bool guarded = path == "/ipc" || path == "/events";
    if (guarded && !host_.token_given(req, query)) return refuse(401, "missing or wrong token\n");
    if (auto enc = req[http::field::content_encoding]; !enc.empty() && !beast::iequals(enc, "identity"))
      return refuse(415, "compressed request bodies are not accepted\n");
    const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    if (path == "/ipc" && req.method() == http::verb::post) return read_body();
    if (has_body) return refuse(400, "unexpected request body\n");
    if (path == "/events" && req.method() == http::verb::get) return open_stream();
    if (req.method() == http::verb::get && !guarded) return serve_page(std::string(path));
    refuse(404, "not found\n");
  }

  void read_body() {
    const std::size_t want = parser_->content_length() ? static_cast<std::size_t>(*parser_->content_length())
                                                       : host_.limits.max_body_bytes;
    if (host_.bodies->fetch_add(want) + want > host_.limits.max_bodies_bytes) {
      host_.bodies->fetch_sub(want);
      return refuse(503, "too many request bodies at once\n");
    }
    reservation_ = BodyReservation(host_.bodies, want);
    auto read = [self = shared_from_this()] {
      http::async_read(self->socket_, self->buffer_, *self->parser_,
                       [self](beast::error_code ec, std::size_t) { self->on_body(ec); });
    };
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(socket_, net::buffer(proceed), [self = shared_from_this(), read](beast::error_code ec, std::size_t) {
        if (ec || self->timed_out_) return self->on_body(ec);
        read();
      });
    }
    read();
  }

  void on_body(beast::error_code ec) {
    if (ec || timed_out_) {
      if (!refused_read(ec)) close();
      return;
    }
    disarm();  // the command may take its time; the reply is written under its own deadline
    phase_ = Phase::command;
    std::string body = std::move(parser_->get().body());
    auto self = shared_from_this();
    Impl::Answer answer = [io = host_.io_owner, self](unsigned status, const char* result, std::string text) {
      std::string r = result ? result : "";
      net::post(*io, [self, status, r, text = std::move(text)]() mutable {
        self->respond(status, r.empty() ? "text/plain" : "application/json", std::move(text), r);
      });
    };
    // The host outlives its reader's and command thread's jobs: it joins both before anything
    // else goes.
    host_.queue_ipc(std::move(body), std::move(reservation_), std::move(answer));
  }

  void serve_page(const std::string& path) {
    auto asset = serve_asset(host_.assets, path == "/" ? "/index.html" : path);
    if (!asset) return respond(404, "text/plain", "not found\n");
    respond(200, asset->content_type, std::move(asset->body));
  }

  void open_stream() {
    if (host_.streams >= host_.limits.max_streams) return refuse(503, "too many event streams\n");
    // A stream is counted among the streams, not in the connection table.
    disarm();
    if (leave_table()) host_.admit_waiting();
    auto s = std::make_shared<EventStream>(host_, std::move(socket_));
    s->start();
  }

  // An answer after which the connection closes (its body, if any, was not read).
  void refuse(unsigned status, std::string text) {
    keep_alive_ = false;
    lingering_ = true;
    respond(status, "text/plain", std::move(text));
  }

  // After a refusal the client may still be sending: read it away for a moment before closing,
  // so that it sees the answer rather than a reset.
  void linger() {
    beast::error_code ignore;
    socket_.shutdown(tcp::socket::shutdown_send, ignore);
    arm(Phase::lingering, std::chrono::seconds(2));
    drain();
  }
  void drain() {
    socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void respond(unsigned status, const std::string& type, std::string body, const std::string& result = {}) {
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

  Impl& host_;
  std::shared_ptr<std::atomic<std::size_t>> connections_;
  tcp::socket socket_;
  net::steady_timer timer_;
  std::uint64_t armed_ = 0;  // the timer's current setting; older expiries are ignored
  Phase phase_ = Phase::request;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  BodyReservation reservation_;
  unsigned request_version_ = 11;
  bool keep_alive_ = true;
  bool lingering_ = false;
  bool got_bytes_ = false;  // of the request being read
  bool timed_out_ = false;
  bool in_table_ = true;
  bool closed_ = false;
  std::uint64_t idle_key_ = 0;  // its place among the idle connections, 0 when not idle
  char discard_[16384];
};

void Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor.is_open()) return;
      // Out of descriptors the listening socket stays readable: retrying at once would spin.
      if (ec == net::error::no_descriptors || ec == beast::error_code(ENFILE, net::error::get_system_category()) ||
          ec == net::error::no_buffer_space || ec == net::error::no_memory)
        return refuse_while_short_of_descriptors();
      return accept();
    }
    // Replies and event frames are written whole; Nagle's wait for the peer's delayed ACK would
    // hold the last frame of a burst (a "finished" after thousands of events) for 40 ms.
    beast::error_code ignore;
    socket.set_option(tcp::no_delay(true), ignore);
    admit(std::move(socket));
    accept();
  });
}

void Impl::admit(tcp::socket socket) {
  // Closing an idle connection may give its place to one that waits already, which came first.
  while (connections->load() >= limits.max_connections) {
    if (!close_longest_idle()) break;
  }
  if (connections->load() < limits.max_connections) return start_session(std::move(socket));
  if (waiting.size() >= limits.max_waiting) return refuse_busy(std::move(socket));
  auto w = std::make_shared<WaitingConnection>(std::move(socket));
  waiting.push_back(w);
  w->timer.expires_after(limits.admission_wait);
  w->timer.async_wait([this, w](beast::error_code ec) {
    auto it = std::find(waiting.begin(), waiting.end(), w);
    if (ec || it == waiting.end()) return;  // taken meanwhile
    waiting.erase(it);
    if (connections->load() < limits.max_connections) return start_session(std::move(w->socket));
    refuse_busy(std::move(w->socket));
  });
}

void Impl::start_session(tcp::socket socket) { std::make_shared<LoopbackSession>(*this, std::move(socket))->start(); }

bool Impl::close_longest_idle() {
  while (!idle_sessions.empty()) {
    auto oldest = idle_sessions.begin()->second.lock();
    idle_sessions.erase(idle_sessions.begin());
    if (oldest) {
      oldest->close();
      return true;
    }
  }
  return false;
}

void Impl::admit_waiting() {
  while (!waiting.empty() && connections->load() < limits.max_connections && !stopping) {
    auto w = std::move(waiting.front());
    waiting.pop_front();
    w->timer.cancel();
    start_session(std::move(w->socket));
  }
}

void Impl::refuse_busy(tcp::socket socket) {
  if (refusals->load() < limits.max_waiting) return std::make_shared<BusyRefusal>(std::move(socket), refusals)->start();
  beast::error_code ignore;
  refuse_at_once(socket.release(ignore));
}

void Impl::refuse_while_short_of_descriptors() {
  // The spare descriptor makes room to take and refuse what waits, so that those clients hear
  // 503 at once rather than time out; the host keeps answering the connections it has.
  if (spare_fd >= 0) ::close(std::exchange(spare_fd, -1));
  for (int i = 0; i < 256; ++i) {
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    refuse_at_once(fd);
  }
  spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  accept_pause.expires_after(limits.accept_pause);
  accept_pause.async_wait([this](beast::error_code ec) {
    if (!ec && acceptor.is_open()) accept();
  });
}

void Impl::close_all() {
  beast::error_code ignore;
  acceptor.close(ignore);
  accept_pause.cancel();
  waiting.clear();
  auto streams_now = open_streams;
  for (auto& s : streams_now) s->close();
}

LoopbackHost::LoopbackHost(std::shared_ptr<ShellCore> core, const AssetTable& assets, Dispatcher dispatcher,
                           std::string token, LoopbackLimits limits)
    : impl_(std::make_shared<Impl>(std::move(core), assets, std::move(dispatcher), std::move(token), limits)) {}

LoopbackHost::~LoopbackHost() { stop(); }

std::expected<int, std::string> LoopbackHost::bind(int port) {
  beast::error_code ec;
  tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  // Refusing while short of descriptors takes connections straight off the listening socket.
  if (!ec) impl_->acceptor.non_blocking(true, ec);
  if (ec) {
    beast::error_code ignore;
    impl_->acceptor.close(ignore);
    return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  }
  impl_->port = impl_->acceptor.local_endpoint().port();
  if (impl_->spare_fd < 0) impl_->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return impl_->port;
}

std::string LoopbackHost::url() const { return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token); }

bool LoopbackHost::serve() {
  if (!impl_->acceptor.is_open()) return false;
  impl_->accept();
  // A handler that throws (memory exhaustion) costs its connection, not the host.
  for (;;) {
    try {
      impl_->io.run();
      return true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvel: loopback host: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "quorvel: loopback host: unknown failure\n");
    }
  }
}

void LoopbackHost::stop() {
  if (impl_->stopping.exchange(true)) return;
  // Run on the network thread; a stop before serve() is kept and ends serve() at once.
  net::post(impl_->io, [impl = impl_.get()] {
    impl->close_all();
    impl->io.stop();
  });
}

std::string make_session_token() {
  if (auto t = env_var("QUORVEL_TOKEN"); t && !t->empty()) return *t;
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace quorvel
