// The loopback host under test: a host on a free port with a small page and a fake dispatcher,
// and a raw client socket for what an HTTP client library would not do.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <brotli/encode.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/loopback_host.h"

namespace quorvel::test {

using nlohmann::json;

inline std::vector<unsigned char> brotli(const std::string& s) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()));
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

// A dispatcher that knows three commands: one echoing its arguments, one failing, one emitting.
inline bool fake_dispatch(Invoke call) {
  if (call.cmd == "cmd_echo") {
    call.reply->resolve(call.args.dump());
    return true;
  }
  if (call.cmd == "cmd_fail") {
    call.reply->reject(json({{"kind", "other"}, {"message", "no"}}));
    return true;
  }
  if (call.cmd == "cmd_emit") {
    call.app.emit("scan://progress", R"({"kind":"done"})");
    call.reply->resolve("null");
    return true;
  }
  return false;
}

class LoopbackHostTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void start(LoopbackLimits limits) {
    html = brotli("<!doctype html><p>page</p>");
    js = brotli("console.log(1)");
    files = {EmbeddedAsset{"/index.html", "text/html", html}, EmbeddedAsset{"/assets/index-x.js", "text/javascript", js}};
    table.files = files;
    core = std::make_shared<ShellCore>();
    host = std::make_unique<LoopbackHost>(core, table, fake_dispatch, "secret-token", limits);
    port = *host->bind(0);
    server = std::thread([this] { host->serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    for (int i = 0; i < 100 && !client->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override { stop(); }
  void stop() {
    host->stop();
    server.join();
  }
  void restart(LoopbackLimits limits) {
    stop();
    start(limits);
  }
  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

  httplib::Headers auth() const { return {{"Authorization", "Bearer secret-token"}}; }
  httplib::Result ipc(const std::string& body, httplib::Headers h) { return client->Post("/ipc", h, body, "application/json"); }

  std::vector<unsigned char> html, js;
  std::vector<EmbeddedAsset> files;
  AssetTable table;
  std::shared_ptr<ShellCore> core;
  std::unique_ptr<LoopbackHost> host;
  int port = 0;
  std::thread server;
  std::unique_ptr<httplib::Client> client;
};

// A raw client socket: trickles, never reads, sends what is not HTTP.
struct RawClient {
  int fd = -1;
  explicit RawClient(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;  // a stalled reader's socket fills soon
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~RawClient() {
    if (fd >= 0) ::close(fd);
  }
  bool send_text(std::string_view text) const { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  // One byte a segment, with a pause after each, so that the host meets the request cut at every
  // place; stops once the host has answered or closed. True when every byte went.
  bool send_byte_by_byte(std::string_view text) const {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (char c : text) {
      pollfd answered{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&answered, 1, 0) != 0) return false;
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  // What arrives within `wait`, up to `max` bytes; stops early at the end of the connection.
  std::string receive(std::chrono::milliseconds wait, std::size_t max = 4096) const {
    timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    while (out.size() < max) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Everything until the host closes the connection or `wait` passes; `closed` tells which.
  struct Answer {
    std::string text;
    bool closed = false;
    // The status of the first response, 0 when none came.
    int status() const { return text.starts_with("HTTP/1.1 ") && text.size() >= 12 ? std::stoi(text.substr(9, 3)) : 0; }
  };
  Answer until_closed(std::chrono::milliseconds wait) const {
    timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Answer a;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        a.text.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      a.closed = n == 0 || errno == ECONNRESET;
      return a;
    }
  }
  // True once the host has closed this connection.
  bool closed_by_host(std::chrono::milliseconds wait) const {
    timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }
};

}  // namespace quorvel::test
