// HTTP implementation of the shell on loopback, event-driven (Boost.Beast on one network
// thread): a slow or stalled client holds a few bytes and a timer, never a thread, so every
// other request is still answered. Commands run on a thread of their own, as on a window's
// main thread; their replies come back to the network thread. This file starts and stops the
// host; its parts are the session, the event stream, admission and the command path.
#include "shell/loopback_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "shell/loopback_event_stream.h"
#include "shell/loopback_host_impl.h"
#include "shell/loopback_session.h"

namespace quorvel {

Impl::Impl(std::shared_ptr<ShellCore> c, const AssetTable& a, Dispatcher d, std::string t, LoopbackLimits l)
    : core(c), assets(a), token(std::move(t)), limits(l), bodies(l.max_bodies_bytes),
      calls(std::make_unique<LoopbackCalls>(std::move(c), std::move(d), l.max_json_depth)) {
  // No native dialogs here: the user types the path, and alerts are the browser's own.
  calls->router().add_builtin("plugin:dialog|open", [](Invoke call) { call.reply->resolve("null"); });
  calls->router().add_builtin("plugin:dialog|message", [](Invoke call) { call.reply->resolve("null"); });
  journal = std::make_shared<EventJournal>(l.stream_replay, 2 * l.stream_stall);
  journal_subscription = core->events.subscribe_batches(
      [j = journal](const std::string& event, std::span<const std::string> payloads) { j->publish(event, payloads); },
      [j = journal] { j->wait_for_room(); });
}

Impl::~Impl() {
  core->events.unsubscribe(journal_subscription);
  io.stop();
  // Waits for the call that runs and drops the later ones.
  calls.reset();
  if (spare_fd >= 0) ::close(spare_fd);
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
  if (auto failed = impl_->calls->start_failure())
    return std::unexpected(fmt::format("cannot start the command thread: {}", os_error_text(failed)));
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

}  // namespace quorvel
