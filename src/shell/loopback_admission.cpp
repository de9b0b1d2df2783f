// Admission: taking connections, a place in the connection table or a short wait for one,
// and 503 when neither (also when descriptors run out), so that a flood of connections costs
// the host nothing it needs for the ones it serves.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "model/ignore_error.h"
#include "shell/loopback_host_impl.h"
#include "shell/loopback_session.h"

namespace quorvel {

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
  ignore_error(::send(fd, busy_response.data(), busy_response.size(), MSG_DONTWAIT | MSG_NOSIGNAL),
               "a client that cannot take the answer is closed all the same");
  ::shutdown(fd, SHUT_WR);
  drain_arrived(fd);
  ::close(fd);
}

// 503, then the client's request read away for a moment so that it sees the answer.
struct BusyRefusal : std::enable_shared_from_this<BusyRefusal> {
  tcp::socket socket;
  net::steady_timer timer;
  std::shared_ptr<std::atomic<std::size_t>> count;
  std::chrono::milliseconds linger;
  char discard[4096];
  BusyRefusal(tcp::socket s, std::shared_ptr<std::atomic<std::size_t>> c, std::chrono::milliseconds l)
      : socket(std::move(s)), timer(socket.get_executor()), count(std::move(c)), linger(l) {
    ++*count;
  }
  ~BusyRefusal() { --*count; }
  void start() {
    timer.expires_after(linger);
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

}  // namespace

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
  if (refusals->load() < limits.max_waiting) return std::make_shared<BusyRefusal>(std::move(socket), refusals, limits.refusal_linger)->start();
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

}  // namespace quorvel
