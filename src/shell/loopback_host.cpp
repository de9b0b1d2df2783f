// HTTP implementation of the shell on loopback, event-driven (Boost.Beast on one network
// thread): a slow or stalled client holds a few bytes and a timer, never a thread, so every
// other request is still answered. Commands run on a thread of their own, as on a window's
// main thread; their replies come back to the network thread.
#include "shell/loopback_host.h"

#include <sys/random.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "platform/environment.h"
#include "shell/json_depth.h"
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

struct LoopbackHost::Impl : std::enable_shared_from_this<LoopbackHost::Impl> {
  std::shared_ptr<ShellCore> core;
  const AssetTable& assets;
  IpcRouter router;
  std::string token;
  LoopbackLimits limits;
  int port = 0;
  std::atomic<bool> stopping{false};
  // Shared with the connections, which may outlive the host inside a network context that a
  // late reply still holds.
  std::shared_ptr<std::atomic<std::size_t>> connections = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t streams = 0;  // network thread only
  std::shared_ptr<std::atomic<std::size_t>> bodies = std::make_shared<std::atomic<std::size_t>>(0);
  // Replies and events from other threads are posted here; they hold the context, never the
  // host, so the host is never torn down on its own command thread.
  std::shared_ptr<net::io_context> io_owner = std::make_shared<net::io_context>(1);
  net::io_context& io = *io_owner;
  tcp::acceptor acceptor{io};
  std::set<std::shared_ptr<EventStream>> open_streams;  // network thread only
  std::unique_ptr<SerialThread> commands = std::make_unique<SerialThread>();

  Impl(std::shared_ptr<ShellCore> c, const AssetTable& a, Dispatcher d, std::string t, LoopbackLimits l)
      : core(std::move(c)), assets(a), router(std::move(d)), token(std::move(t)), limits(l) {
    // No native dialogs here: the user types the path, and alerts are the browser's own.
    router.add_builtin("plugin:dialog|open", [](Invoke call) { call.reply->resolve("null"); });
    router.add_builtin("plugin:dialog|message", [](Invoke call) { call.reply->resolve("null"); });
  }

  ~Impl() {
    io.stop();
    commands.reset();  // waits for the command that runs; later jobs are dropped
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
    auto auth = sv(req[http::field::authorization]);
    if (auth.starts_with("Bearer ") && same_secret(auth.substr(7), token)) return true;
    auto q = query_param(query, "token");
    return q && same_secret(*q, token);
  }

  // Runs one /ipc body on the command thread; `answer` gets status, result header and text.
  using Answer = std::function<void(unsigned status, const char* result, std::string text)>;
  void run_ipc(std::string body, BodyReservation reservation, Answer answer) {
    try {
      auto doc = parse_json_within_depth(body, limits.max_json_depth);
      body = std::string();
      reservation.release();
      if (!doc) return answer(400, nullptr, fmt::format("request body is not accepted: {}\n", doc.error()));
      auto cmd = doc->is_object() ? doc->find("cmd") : doc->end();
      if (!doc->is_object() || cmd == doc->end() || !cmd->is_string())
        return answer(400, nullptr, "request body needs a string member \"cmd\"\n");
      nlohmann::json args = nlohmann::json::object();
      if (auto a = doc->find("args"); a != doc->end()) args = std::move(*a);
      auto reply = std::make_shared<CallbackReply>([answer](bool ok, std::string text) {
        answer(200, ok ? "ok" : "err", std::move(text));
      });
      Invoke call{cmd->get<std::string>(), std::move(args), reply, AppHandle(core)};
      router.route(std::move(call), CallOrigin{});
    } catch (const std::exception& e) {
      answer(500, nullptr, fmt::format("internal error: {}\n", e.what()));
    } catch (...) {
      answer(500, nullptr, "internal error\n");
    }
  }

  void accept();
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

namespace {

// One HTTP connection: a request at a time, each within the deadline from its first byte.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& host, tcp::socket socket) : host_(host), connections_(host.connections), stream_(std::move(socket)) {
    ++*connections_;
  }
  ~Session() { --*connections_; }

  void next_request() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(host_.limits.max_header_bytes));
    parser_->body_limit(host_.limits.max_body_bytes);
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(host_.limits.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

 private:
  void read_header() {
    // From here the whole request must arrive before the deadline.
    stream_.expires_after(host_.limits.request_deadline);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(413, fmt::format("request body larger than {} bytes\n", host_.limits.max_body_bytes));
    if (ec == http::error::header_limit) return refuse(431, "request header too large\n");
    if (ec) return close();  // timed out, went away, or not HTTP
    const Request& req = parser_->get();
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
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self](beast::error_code ec, std::size_t) { self->on_body(ec); });
    };
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(stream_, net::buffer(proceed), [read](beast::error_code ec, std::size_t) {
        if (!ec) read();
      });
    }
    read();
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(413, fmt::format("request body larger than {} bytes\n", host_.limits.max_body_bytes));
    if (ec) return close();
    stream_.expires_never();  // the command may take its time; the reply is written under its own deadline
    keep_alive_ = parser_->get().keep_alive();
    std::string body = std::move(parser_->get().body());
    auto self = shared_from_this();
    Impl::Answer answer = [io = host_.io_owner, self](unsigned status, const char* result, std::string text) {
      std::string r = result ? result : "";
      net::post(*io, [self, status, r, text = std::move(text)]() mutable {
        self->respond(status, r.empty() ? "text/plain" : "application/json", std::move(text), r);
      });
    };
    // The host outlives its command thread's jobs: it joins that thread before anything else goes.
    auto held = std::make_shared<BodyReservation>(std::move(reservation_));
    host_.commands->post([h = &host_, body = std::move(body), held, answer]() mutable {
      h->run_ipc(std::move(body), std::move(*held), answer);
    });
  }

  void serve_page(const std::string& path) {
    auto asset = serve_asset(host_.assets, path == "/" ? "/index.html" : path);
    if (!asset) return respond(404, "text/plain", "not found\n");
    respond(200, asset->content_type, std::move(asset->body));
  }

  void open_stream() {
    if (host_.streams >= host_.limits.max_streams) return refuse(503, "too many event streams\n");
    stream_.expires_never();
    auto s = std::make_shared<EventStream>(host_, stream_.release_socket());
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
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignore);
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }
  void drain() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void respond(unsigned status, const std::string& type, std::string body, const std::string& result = {}) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->result(status);
    res->version(11);
    res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    if (!result.empty()) res->set("X-Quorvel-Result", result);
    res->body() = std::move(body);
    res->keep_alive(keep_alive_ && !host_.stopping);
    res->prepare_payload();
    stream_.expires_after(host_.limits.write_deadline);
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (!ec && self->lingering_) return self->linger();
      if (ec || !res->keep_alive()) return self->close();
      self->keep_alive_ = true;
      self->next_request();
    });
  }

  void close() {
    beast::error_code ignore;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignore);
    stream_.close();
  }

  Impl& host_;
  std::shared_ptr<std::atomic<std::size_t>> connections_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  BodyReservation reservation_;
  bool keep_alive_ = true;
  bool lingering_ = false;
  char discard_[16384];
};

}  // namespace

void LoopbackHost::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (acceptor.is_open()) accept();
      return;
    }
    // Replies and event frames are written whole; Nagle's wait for the peer's delayed ACK would
    // hold the last frame of a burst (a "finished" after thousands of events) for 40 ms.
    beast::error_code ignore;
    socket.set_option(tcp::no_delay(true), ignore);
    if (connections->load() < limits.max_connections) std::make_shared<Session>(*this, std::move(socket))->next_request();
    accept();
  });
}

void LoopbackHost::Impl::close_all() {
  beast::error_code ignore;
  acceptor.close(ignore);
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
  if (ec) {
    beast::error_code ignore;
    impl_->acceptor.close(ignore);
    return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  }
  impl_->port = impl_->acceptor.local_endpoint().port();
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
