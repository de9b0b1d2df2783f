// The loopback host's shared state, seen by its parts: the session (one HTTP connection), the
// event stream, admission (the connection table, its waiting room and 503s) and the command
// path. Everything here but the counters shared with the connections belongs to the network
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "shell/body_quota.h"
#include "shell/event_journal.h"
#include "shell/loopback_calls.h"
#include "shell/loopback_host.h"

namespace quorvel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

using Impl = LoopbackHost::Impl;
struct EventStream;
class LoopbackSession;
struct WaitingConnection;

struct LoopbackHost::Impl {
  Impl(std::shared_ptr<ShellCore> c, const AssetTable& a, Dispatcher d, std::string t, LoopbackLimits l);
  ~Impl();

  std::shared_ptr<ShellCore> core;
  const AssetTable& assets;
  std::string token;
  LoopbackLimits limits;
  int port = 0;
  std::atomic<bool> stopping{false};
  // The connection table's count. Shared with the connections, which may outlive the host
  // inside a network context that a late reply still holds.
  std::shared_ptr<std::atomic<std::size_t>> connections = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t streams = 0;  // network thread only
  BodyQuota bodies;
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
  std::unique_ptr<LoopbackCalls> calls;
  // Every event, framed once with its id, for the streams; a sender waits for their room.
  std::shared_ptr<EventJournal> journal;
  std::uint64_t journal_subscription = 0;

  // Admission (loopback_admission.cpp).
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

}  // namespace quorvel
