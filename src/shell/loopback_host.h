// The loopback host: the page, the commands and the events over HTTP on 127.0.0.1, guarded by
// a per-start token, for headless runs, the page's browser tests and outside checks.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "shell/app_handle.h"
#include "shell/asset_table.h"
#include "shell/ipc_router.h"

namespace quorvel {

// What one client may hold of the host: time, bytes, streams. A command with the token is
// answered whatever slow or stalled clients do with their share.
struct LoopbackLimits {
  // A new connection's first request must be whole this long after it is taken; a later one,
  // this long after its first byte.
  std::chrono::milliseconds request_deadline{5000};
  std::chrono::milliseconds idle_timeout{60000};    // kept alive after an exchange, with no request
  std::chrono::milliseconds write_deadline{20000};  // one write to a client that does not read
  std::size_t max_header_bytes = 16u << 10;
  std::size_t max_body_bytes = 16u << 20;
  std::size_t max_bodies_bytes = 32u << 20;  // all request bodies held at once
  std::size_t max_json_depth = 400;
  std::size_t max_streams = 16;
  std::size_t max_stream_backlog = 4u << 20;
  std::size_t max_connections = 512;
  // A connection that finds the table full (and no kept-alive one to close) waits this long for
  // a place, at most `max_waiting` at once; then it gets 503.
  std::size_t max_waiting = 256;
  std::chrono::milliseconds admission_wait{6000};
  // Out of descriptors: the pending connections are refused and accepting pauses this long.
  std::chrono::milliseconds accept_pause{100};
  std::chrono::milliseconds keep_alive_interval{15000};  // comment frames that find closed streams
};

class LoopbackHost {
 public:
  LoopbackHost(std::shared_ptr<ShellCore> core, const AssetTable& assets, Dispatcher dispatcher, std::string token,
               LoopbackLimits limits = {});
  ~LoopbackHost();

  // Binds 127.0.0.1:port (0: a free port) and returns the port.
  std::expected<int, std::string> bind(int port);
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string url() const;
  // Serves until stop(); false when serving failed.
  bool serve();
  // Safe from any thread (not from a signal handler), before or during serve().
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// QUORVEL_TOKEN when set and not empty, else 128 random bits as hex.
std::string make_session_token();

}  // namespace quorvel
