// One HTTP connection of the loopback host: a request at a time, each read under a deadline,
// routed (a page file, a command, an event stream, or a refusal) and answered; then the next
// request on the same connection, or the close.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/body_quota.h"
#include "shell/loopback_host_impl.h"

namespace quorvel {

// A new connection's first request must be whole within the request deadline from the moment
// it is taken, sent bytes or not; the idle time applies only between exchanges.
class LoopbackSession : public std::enable_shared_from_this<LoopbackSession> {
 public:
  LoopbackSession(Impl& host, tcp::socket socket);
  ~LoopbackSession();

  void start();
  // Handlers only (the host is alive there).
  void close();

 private:
  // What the connection waits for, which says what its timer does when it runs out.
  enum class Phase { request, idle, command, writing, lingering };

  void arm(Phase phase, std::chrono::milliseconds after);
  void disarm();
  void on_deadline();

  bool leave_table();
  void enter_idle();
  void leave_idle();

  void new_request();
  // The next request after a completed exchange: bytes already here, or the idle wait.
  void next_request();
  void await_first_bytes();
  void read_header();
  // The answer to a request that could not be read whole; false when the connection just ends.
  bool refused_read(const beast::error_code& ec);
  // What has arrived and is not parsed yet: a refused request's start.
  std::string_view received() const;
  void on_header(beast::error_code ec);
  void read_body();
  void on_body(beast::error_code ec);
  void serve_page(const std::string& path);
  void open_stream();

  // An answer after which the connection closes (its body, if any, was not read).
  void refuse(unsigned status, std::string text);
  // After a refusal the client may still be sending: read it away for a moment before closing,
  // so that it sees the answer rather than a reset.
  void linger();
  void drain();
  void respond(unsigned status, const std::string& type, std::string body, const std::string& result = {});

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

}  // namespace quorvel
