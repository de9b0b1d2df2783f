// The loopback host as an HTTP server seen from a raw socket: the status each malformed or
// unsupported request gets, keep-alive as the request asks, the headers of the page, the
// connection table under idle connections, and running out of descriptors.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "model/ignore_error.h"
#include "shell/loopback_host_fixture.h"

namespace quorvel {
namespace {

using test::LoopbackHostTest;
using test::RawClient;
using namespace std::chrono_literals;

const std::string auth_line = "Authorization: Bearer secret-token\r\n";
const std::string emit_body = R"({"cmd":"cmd_emit"})";  // 18 bytes

class LoopbackHttpTest : public LoopbackHostTest {
 protected:
  void SetUp() override {
    LoopbackHostTest::SetUp();
    count_events();
  }
  void restart(LoopbackLimits limits) {
    LoopbackHostTest::restart(limits);
    count_events();
  }
  void count_events() {
    core->events.subscribe([this](const std::string&, const std::string&) { ++emitted; });
  }
  // A POST to /ipc with the token, the extra header lines and the raw body.
  std::string post(const std::string& headers, const std::string& body) const {
    return "POST /ipc HTTP/1.1\r\n" + host_header() + auth_line + headers + "\r\n" + body;
  }
  std::string get(const std::string& target, const std::string& version, const std::string& headers = {}) const {
    return "GET " + target + " " + version + "\r\n" + host_header() + headers + "\r\n";
  }
  RawClient::Answer exchange(const std::string& request, std::chrono::milliseconds wait = 3s) const {
    RawClient c(port);
    EXPECT_TRUE(c.send_text(request));
    return c.until_closed(wait);
  }
  std::atomic<int> emitted{0};
};

TEST_F(LoopbackHttpTest, MalformedAndUnsupportedRequestsGetTheirStatusThenAClose) {
  restart({.request_deadline = 600ms});
  const std::string p = std::to_string(port);
  const std::string chunked_emit = "12\r\n" + emit_body + "\r\n0\r\n\r\n";
  // What an unknown coding would make of its "body": a second request.
  const std::string smuggled = post("Content-Length: 18\r\n", emit_body);
  const std::string tls_hello = std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11) + std::string(32, '\x5a') +
                                std::string("\x00\x00\x02\x13\x01\x01\x00", 7);
  struct Case {
    const char* what;
    std::string request;
    int status;
    int status_byte_by_byte = 0;  // 0: the same
  } cases[] = {
      {"length and chunked", post("Content-Length: 18\r\nTransfer-Encoding: chunked\r\n", chunked_emit), 400},
      {"chunked and length", post("Transfer-Encoding: chunked\r\nContent-Length: 18\r\n", chunked_emit), 400},
      {"two lengths", post("Content-Length: 18\r\nContent-Length: 19\r\n", emit_body + " "), 400},
      {"one length twice", post("Content-Length: 18\r\nContent-Length: 18\r\n", emit_body), 400},
      {"negative length", post("Content-Length: -18\r\n", emit_body), 400},
      {"signed length", post("Content-Length: +18\r\n", emit_body), 400},
      {"hexadecimal length", post("Content-Length: 0x12\r\n", emit_body), 400},
      {"length of 2^64", post("Content-Length: 18446744073709551616\r\n", emit_body), 400},
      {"bad chunk size", post("Transfer-Encoding: chunked\r\n", "zz\r\n" + emit_body + "\r\n0\r\n\r\n"), 400},
      // Whole, the parser meets the bare line feed at once. Bytes that come one by one it reads
      // only once a header's end (an empty line of CR LF) has come, which such a request never
      // sends: it is held to its deadline, and nothing runs.
      {"bare line feeds", "POST /ipc HTTP/1.1\nHost: 127.0.0.1:" + p + "\nAuthorization: Bearer secret-token\nContent-Length: 18\n\n" + emit_body, 400, 408},
      {"NUL in a header", get("/", "HTTP/1.1", std::string("X-Note: a\0b\r\n", 13)), 400},
      {"HTTP/0.9 request line", "GET /\r\n\r\n", 400},
      {"TLS client hello", tls_hello, 400},
      {"HTTP/0.9", get("/", "HTTP/0.9"), 505},
      {"HTTP/3.0", get("/", "HTTP/3.0"), 505},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
      {"a body that never comes", post("Content-Length: 18\r\n", "{\"cmd\""), 408},
      {"a header that never ends", "GET / HTTP/1.1\r\n" + host_header(), 408},
      {"unknown coding", post("Transfer-Encoding: xchunked\r\n", smuggled), 501},
      {"a coding before chunked", post("Transfer-Encoding: gzip, chunked\r\n", chunked_emit), 501},
      {"second Host", get("/", "HTTP/1.1", "Host: evil.com\r\n"), 400},
      {"second Origin", post("Origin: http://127.0.0.1:" + p + "\r\nOrigin: http://evil.com\r\nContent-Length: 18\r\n", emit_body), 400},
      {"second Authorization", post("Authorization: Bearer other\r\nContent-Length: 18\r\n", emit_body), 400},
      {"identity, then gzip", post("Content-Encoding: identity\r\nContent-Encoding: gzip\r\nContent-Length: 18\r\n", emit_body), 400},
  };
  // Each case whole, then one byte at a time: the host must reach the same answer from a request
  // cut at every place.
  for (bool bytewise : {false, true}) {
    const char* how = bytewise ? " (byte by byte)" : " (whole)";
    for (const auto& c : cases) {
      RawClient client(port);
      if (bytewise) client.send_byte_by_byte(c.request);  // may stop early: the host answers first
      else EXPECT_TRUE(client.send_text(c.request)) << c.what;
      auto answer = client.until_closed(3s);
      const int status = bytewise && c.status_byte_by_byte != 0 ? c.status_byte_by_byte : c.status;
      EXPECT_EQ(answer.status(), status) << c.what << how << "\n" << answer.text;
      EXPECT_TRUE(answer.closed) << c.what << how;
      EXPECT_NE(answer.text.find("Connection: close\r\n"), std::string::npos) << c.what << how;
    }
    EXPECT_EQ(emitted.load(), 0) << how;
  }
  // The host answers the next client, and the same request well framed runs, whole and byte by byte.
  const std::string good_request = post("Content-Length: 18\r\nConnection: close\r\n", emit_body);
  auto good = exchange(good_request);
  EXPECT_EQ(good.status(), 200) << good.text;
  EXPECT_EQ(emitted.load(), 1);
  RawClient slow(port);
  EXPECT_TRUE(slow.send_byte_by_byte(good_request));
  auto good_slowly = slow.until_closed(3s);
  EXPECT_EQ(good_slowly.status(), 200) << good_slowly.text;
  EXPECT_EQ(emitted.load(), 2);
}

TEST_F(LoopbackHttpTest, EveryResponseKeepsTheConnectionAsTheRequestAsks) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool kept;
  } cases[] = {
      {"page, Connection: close", get("/", "HTTP/1.1", "Connection: close\r\n"), 200, false},
      {"page, HTTP/1.0", get("/", "HTTP/1.0"), 200, false},
      {"asset, HTTP/1.0", get("/assets/index-x.js", "HTTP/1.0"), 200, false},
      {"missing asset, Connection: close", get("/assets/none.css", "HTTP/1.1", "Connection: close\r\n"), 404, false},
      {"command, Connection: close", post("Content-Length: 18\r\nConnection: close\r\n", emit_body), 200, false},
      {"command, HTTP/1.0", "POST /ipc HTTP/1.0\r\n" + host_header() + auth_line + "Content-Length: 18\r\n\r\n" + emit_body, 200, false},
      {"page, HTTP/1.1", get("/", "HTTP/1.1"), 200, true},
      {"missing asset, HTTP/1.1", get("/assets/none.css", "HTTP/1.1"), 404, true},
      {"page, HTTP/1.0 keep-alive", get("/", "HTTP/1.0", "Connection: keep-alive\r\n"), 200, true},
  };
  for (const auto& c : cases) {
    RawClient client(port);
    ASSERT_TRUE(client.send_text(c.request));
    auto answer = client.until_closed(c.kept ? 500ms : 1s);
    EXPECT_EQ(answer.status(), c.status) << c.what << "\n" << answer.text;
    EXPECT_EQ(answer.closed, !c.kept) << c.what;
    if (!c.kept) {
      EXPECT_NE(answer.text.find("Connection: close\r\n"), std::string::npos) << c.what;
      continue;
    }
    if (c.request.find("HTTP/1.0") != std::string::npos) {
      EXPECT_NE(answer.text.find("Connection: keep-alive\r\n"), std::string::npos) << c.what;
    }
    // The same connection takes the next request.
    ASSERT_TRUE(client.send_text(get("/", "HTTP/1.1", "Connection: close\r\n")));
    auto second = client.until_closed(1s);
    EXPECT_EQ(second.status(), 200) << c.what;
    EXPECT_TRUE(second.closed) << c.what;
  }
}

TEST_F(LoopbackHttpTest, PageAndAssetsCarryTheHardeningHeaders) {
  for (const char* path : {"/", "/index.html", "/assets/index-x.js"}) {
    auto r = client->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'") << path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << path;
  }
}

TEST_F(LoopbackHttpTest, TheBearerSchemeNameIsMatchedInAnyCase) {
  struct Case {
    const char* authorization;
    int status;
  } cases[] = {
      {"Bearer secret-token", 200}, {"bearer secret-token", 200}, {"BEARER secret-token", 200},
      {"bEaReR   secret-token", 200}, {"Bearersecret-token", 401}, {"Bearer", 401},
      {"Basic secret-token", 401},  {"Bearer secret-token2", 401}, {"Bearer SECRET-TOKEN", 401},
      {"Bearer secret-token x", 401},
  };
  for (const auto& c : cases) {
    auto r = ipc(R"({"cmd":"cmd_emit"})", {{"Authorization", c.authorization}});
    ASSERT_TRUE(r) << c.authorization;
    EXPECT_EQ(r->status, c.status) << c.authorization;
  }
  EXPECT_EQ(emitted.load(), 4);
}

// Connections that send nothing hold a place only until the request deadline, however long
// the idle time of kept-alive connections is; one that finds the table full waits for a place.
TEST_F(LoopbackHttpTest, IdleConnectionsDoNotLockTheCommandsOut) {
  restart({.request_deadline = 1s, .max_connections = 40, .max_waiting = 64, .admission_wait = 4s});
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 70; ++i) {
    idle.push_back(std::make_unique<RawClient>(port));
    ASSERT_GE(idle.back()->fd, 0);
  }
  RawClient command(port);
  ASSERT_TRUE(command.send_text(post("Content-Length: 18\r\nConnection: close\r\n", emit_body)));
  auto answer = command.until_closed(10s);
  EXPECT_EQ(answer.status(), 200) << answer.text;
  EXPECT_TRUE(answer.text.ends_with("null")) << answer.text;
  EXPECT_EQ(emitted.load(), 1);
  // Every idle connection is let go, without an answer since it asked nothing.
  int let_go = 0;
  for (auto& c : idle) {
    auto a = c->until_closed(5s);
    if (a.closed && a.text.empty()) ++let_go;
  }
  EXPECT_EQ(let_go, 70);
}

TEST_F(LoopbackHttpTest, AFullTableClosesTheLongestIdleAndRefusesWith503) {
  restart({.request_deadline = 5s, .max_connections = 3, .max_waiting = 1, .admission_wait = 400ms});
  // The fixture's own client holds the oldest kept-alive place; A and B take the other two.
  RawClient a(port), b(port);
  for (RawClient* c : {&a, &b}) {
    ASSERT_TRUE(c->send_text(get("/", "HTTP/1.1")));
    EXPECT_EQ(c->until_closed(300ms).status(), 200);
  }
  // Each new connection closes the longest-idle one: first the fixture's, then A's.
  RawClient c1(port), c2(port);
  for (RawClient* c : {&c1, &c2}) {
    ASSERT_TRUE(c->send_text(get("/", "HTTP/1.1")));
    EXPECT_EQ(c->until_closed(300ms).status(), 200);
  }
  EXPECT_TRUE(a.closed_by_host(1s));
  ASSERT_TRUE(b.send_text(get("/", "HTTP/1.1")));
  EXPECT_EQ(b.until_closed(300ms).status(), 200);  // B kept its place, and is now the latest

  // Idle since longest: C1, then C2, then B.
  RawClient fresh1(port);
  EXPECT_TRUE(c1.closed_by_host(1s));
  RawClient fresh2(port);
  EXPECT_TRUE(c2.closed_by_host(1s));
  RawClient fresh3(port);
  EXPECT_TRUE(b.closed_by_host(1s));
  // Nothing left to close: one connection waits for a place and gets 503 when its wait is
  // over; the next finds the wait full and gets 503 at once.
  RawClient waits(port), refused(port);
  auto at_once = refused.until_closed(300ms);
  EXPECT_EQ(at_once.status(), 503) << at_once.text;
  EXPECT_TRUE(at_once.closed);
  auto after_wait = waits.until_closed(2s);
  EXPECT_EQ(after_wait.status(), 503) << after_wait.text;
  EXPECT_TRUE(after_wait.closed);
  // The fresh ones keep their places until their deadline.
  for (RawClient* c : {&fresh1, &fresh2, &fresh3}) EXPECT_FALSE(c->closed_by_host(100ms));
}

// A host in a child process with few descriptors, so that running out of them cannot disturb
// the test process itself.
struct ChildHost {
  pid_t pid = -1;
  int port = 0;

  explicit ChildHost(rlim_t descriptors) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      rlimit few{};
      ::getrlimit(RLIMIT_NOFILE, &few);
      few.rlim_cur = descriptors;
      ::setrlimit(RLIMIT_NOFILE, &few);
      auto html = test::brotli("<!doctype html><p>page</p>");
      EmbeddedAsset page{"/index.html", "text/html", html};
      AssetTable table;
      table.files = std::span<const EmbeddedAsset>(&page, 1);
      LoopbackLimits limits;
      limits.request_deadline = 60s;  // the idle connections stay for the whole test
      LoopbackHost host(std::make_shared<ShellCore>(), table, test::fake_dispatch, "secret-token", limits);
      int bound = host.bind(0).value_or(0);
      ignore_error(::write(ready[1], &bound, sizeof bound), "a parent that missed it fails its own wait");
      host.serve();
      ::_exit(0);
    }
    ::close(ready[1]);
    if (pid > 0 && ::read(ready[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(ready[0]);
  }
  ~ChildHost() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // User and system time the child has used, in clock ticks.
  long cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
  }
};

TEST(LoopbackHostDescriptors, OutOfDescriptorsNewClientsAreRefusedAndTheHostDoesNotSpin) {
  ChildHost child(64);
  ASSERT_GT(child.port, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(child.port) + "\r\n";
  RawClient kept(child.port);
  ASSERT_TRUE(kept.send_text("GET / HTTP/1.1\r\n" + host + "\r\n"));
  ASSERT_EQ(kept.until_closed(500ms).status(), 200);

  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawClient>(child.port));
  std::this_thread::sleep_for(300ms);
  int refused = 0;
  for (auto& c : idle) {
    auto a = c->until_closed(50ms);
    if (a.closed && a.status() == 503) ++refused;
  }
  EXPECT_GT(refused, 20);  // 64 descriptors cannot hold 100 connections

  // While it is short of descriptors the host waits between tries instead of retrying at once
  // (a spinning accept loop uses all of a core: some 100 ticks a second).
  const long before = child.cpu_ticks();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(child.cpu_ticks() - before, 30);

  RawClient late(child.port);
  ASSERT_TRUE(late.send_text("GET / HTTP/1.1\r\n" + host + "\r\n"));
  auto answer = late.until_closed(3s);
  EXPECT_EQ(answer.status(), 503) << answer.text;
  EXPECT_TRUE(answer.closed);
  // The connections it holds are still answered.
  ASSERT_TRUE(kept.send_text("GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  EXPECT_EQ(kept.until_closed(2s).status(), 200);
}

}  // namespace
}  // namespace quorvel
