// The loopback host's limits, in a header of their own so that each of its parts (session,
// event stream, admission) reads them without the whole host.
#pragma once

#include <chrono>
#include <cstddef>

namespace quorvel {

// What one client may hold of the host: time, bytes, streams. A command with the token is
// answered whatever slow or stalled clients do with their share.
struct LoopbackLimits {
  // A new connection's first request must be whole this long after it is taken; a later one,
  // this long after its first byte.
  std::chrono::milliseconds request_deadline{5000};
  std::chrono::milliseconds idle_timeout{60000};    // kept alive after an exchange, with no request
  std::chrono::milliseconds write_deadline{20000};  // one reply to a client that does not read
  std::size_t max_header_bytes = 16u << 10;
  std::size_t max_body_bytes = 16u << 20;
  std::size_t max_bodies_bytes = 32u << 20;  // all request bodies held at once
  std::size_t max_json_depth = 400;
  std::size_t max_streams = 16;
  // A stream's reader this far behind makes the job wait before its next events (no event is
  // lost to a reader that keeps reading); only one that takes nothing for `stream_stall` is
  // dropped, and the job goes on without it.
  std::size_t max_stream_backlog = 2u << 20;
  std::chrono::milliseconds stream_stall{10000};
  // The latest events kept for a stream that connects again with the last id it saw.
  std::size_t stream_replay = 2u << 20;
  std::size_t max_connections = 512;
  // A connection that finds the table full (and no kept-alive one to close) waits this long for
  // a place, at most `max_waiting` at once; then it gets 503.
  std::size_t max_waiting = 256;
  std::chrono::milliseconds admission_wait{6000};
  // Out of descriptors: the pending connections are refused and accepting pauses this long.
  std::chrono::milliseconds accept_pause{100};
  std::chrono::milliseconds keep_alive_interval{15000};  // comment frames that find closed streams
  // After a refusal (a 4xx/5xx that closes, a 503 for a full table) the client may still be
  // sending: what arrives is read away this long before the close, so that it sees the answer
  // rather than a reset.
  std::chrono::milliseconds refusal_linger{2000};
};

}  // namespace quorvel
