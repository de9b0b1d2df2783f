// One /events stream of the loopback host: the page's events as server-sent events, queued in
// a bounded backlog and written one batch per turn; a stream that falls too far behind, or
// whose reader stops reading, is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/loopback_host_impl.h"
#include "shell/stream_backlog.h"

namespace quorvel {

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

  EventStream(Impl& h, tcp::socket s);
  ~EventStream();

  // Counts the stream, subscribes it to the events and writes the response head.
  void start();
  // Network thread only.
  void close();

 private:
  // The client sends nothing on a stream; a read ends only when it goes away.
  void watch();
  void arm_keep_alive();
  void flush();
  void write();
};

}  // namespace quorvel
