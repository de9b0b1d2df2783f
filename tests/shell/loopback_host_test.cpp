// The loopback host: token, Host and Origin checks, /ipc replies, the event stream, assets,
// and the limits that keep hostile or slow clients from stopping it.
#include <thread>

#include "shell/loopback_host_fixture.h"
#include "shell/event_journal.h"
#include "shell/session_token.h"
#include "support/json_library_error.h"

namespace quorvel {
namespace {

using test::LoopbackHostTest;
using test::RawClient;
using nlohmann::json;

// The URL carries the token as a query parameter, so a page opened from it can pass the token back
// without a cookie.
TEST_F(LoopbackHostTest, UrlNamesTheBoundPortAndToken) {
  EXPECT_EQ(host->url(), "http://127.0.0.1:" + std::to_string(port) + "/?token=secret-token");
}

// Both outcomes answer 200; only the X-Quorvel-Result header separates ok from err. The echo comes
// back with "a" before "b", so the body is serialized again rather than returned as sent.
TEST_F(LoopbackHostTest, IpcRepliesCarryTheResultHeaderAndTheExactText) {
  auto ok = ipc(R"({"cmd":"cmd_echo","args":{"b":1,"a":"x"}})", auth());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("X-Quorvel-Result"), "ok");
  EXPECT_EQ(ok->body, R"({"a":"x","b":1})");

  // A request without "args" is handled as if it sent an empty object.
  auto no_args = ipc(R"({"cmd":"cmd_echo"})", auth());
  EXPECT_EQ(no_args->body, "{}");

  auto err = ipc(R"({"cmd":"cmd_fail","args":{}})", auth());
  EXPECT_EQ(err->status, 200);
  EXPECT_EQ(err->get_header_value("X-Quorvel-Result"), "err");
  EXPECT_EQ(err->body, R"({"kind":"other","message":"no"})");

  // An unknown command is an err reply whose body is a JSON string. Comparing the parsed value
  // keeps the check independent of how the string is escaped.
  auto unknown = ipc(R"({"cmd":"cmd_nothing","args":{}})", auth());
  EXPECT_EQ(unknown->get_header_value("X-Quorvel-Result"), "err");
  EXPECT_EQ(json::parse(unknown->body), "command cmd_nothing not found");
}

// A plugin name absent from the table is refused with its full name in the body.
// plugin:dialog|open is in the table and answers null here.
TEST_F(LoopbackHostTest, PluginNamesOutsideTheTableAreRefusedByName) {
  auto r = ipc(R"({"cmd":"plugin:window|close","args":{}})", auth());
  EXPECT_EQ(r->get_header_value("X-Quorvel-Result"), "err");
  EXPECT_NE(r->body.find("plugin:window|close"), std::string::npos);
  auto open = ipc(R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})", auth());
  EXPECT_EQ(open->get_header_value("X-Quorvel-Result"), "ok");
  EXPECT_EQ(open->body, "null");
}

TEST_F(LoopbackHostTest, RequestsWithoutTokenOrFromForeignHostsRunNothing) {
  std::atomic<int> emitted{0};
  // Counting published events proves that no refused request ran cmd_emit. The single successful
  // call at the end raises the count to exactly 1.
  core->events.subscribe([&](const std::string&, const std::string&) { ++emitted; });
  const std::string body = R"({"cmd":"cmd_emit","args":{}})";
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{}, 401},
      {{{"Authorization", "Bearer wrong"}}, 401},
      {{{"Cookie", "quorvel_session=secret-token"}}, 401},
      {{{"Authorization", "secret-token"}}, 401},
      {{{"Authorization", "Bearer secret-token"}, {"Host", "evil.example:" + std::to_string(port)}}, 403},
      {{{"Authorization", "Bearer secret-token"}, {"Host", "127.0.0.1:1"}}, 403},
      {{{"Authorization", "Bearer secret-token"}, {"Origin", "http://evil.example"}}, 403},
      {{{"Authorization", "Bearer secret-token"}, {"Origin", "null"}}, 403},
  };
  for (auto& c : cases) {
    auto r = ipc(body, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
  }
  EXPECT_EQ(emitted.load(), 0);
  auto same_origin = auth();
  same_origin.emplace("Origin", "http://localhost:" + std::to_string(port));
  EXPECT_EQ(ipc(body, same_origin)->status, 200);
  EXPECT_EQ(emitted.load(), 1);
}

// Page files and "/" need no token and set no cookie. The Content-Type follows the file's
// extension, and a missing asset is 404.
TEST_F(LoopbackHostTest, PageFilesNeedNoTokenAndSetNoCookie) {
  auto page = client->Get("/index.html?token=secret-token");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->body, "<!doctype html><p>page</p>");
  EXPECT_FALSE(page->has_header("Set-Cookie"));

  auto script = client->Get("/assets/index-x.js");
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  EXPECT_EQ(script->body, "console.log(1)");
  EXPECT_FALSE(script->has_header("Set-Cookie"));
  EXPECT_EQ(client->Get("/assets/missing.css")->status, 404);
  EXPECT_EQ(client->Get("/")->body, "<!doctype html><p>page</p>");
  // What acts still needs the token, in the header or the query.
  EXPECT_EQ(client->Post("/ipc?token=secret-token", R"({"cmd":"cmd_echo"})", "application/json")->body, "{}");
  EXPECT_EQ(client->Post("/ipc?token=wrong", R"({"cmd":"cmd_echo"})", "application/json")->status, 401);
  EXPECT_EQ(client->Get("/events")->status, 401);
  // The Host check still guards pages, so a foreign Host gets 403 even without a token involved.
  EXPECT_EQ(client->Get("/", {{"Host", "evil.example"}})->status, 403);
}

// Bad JSON, a missing "cmd", a non-string "cmd" and a top-level array all get 400.
TEST_F(LoopbackHostTest, MalformedRequestsAreRejected) {
  EXPECT_EQ(ipc("{not json", auth())->status, 400);
  EXPECT_EQ(ipc(R"({"args":{}})", auth())->status, 400);
  EXPECT_EQ(ipc(R"({"cmd":5})", auth())->status, 400);
  EXPECT_EQ(ipc(R"([{"cmd":"cmd_echo"}])", auth())->status, 400);
}

TEST_F(LoopbackHostTest, EventStreamCarriesEmittedEvents) {
  std::string received;
  std::mutex m;
  std::condition_variable cv;
  httplib::Client stream("127.0.0.1", port);
  // The callback appends under the mutex and wakes the waiter. It returns false once a blank line
  // ends the first frame, which aborts the GET so the thread can be joined.
  std::thread reader([&] {
    stream.Get("/events?token=secret-token", [&](const char* data, size_t n) {
      std::lock_guard lock(m);
      received.append(data, n);
      cv.notify_all();
      return received.find("\n\n") == std::string::npos;
    });
  });
  // The subscription starts when the stream opens; emit until it arrives.
  std::unique_lock lock(m);
  // The loop runs at most 200 rounds of one emit and a 20 ms wait. The lock is released around ipc
  // so the reader can append while the request is in flight.
  for (int i = 0; i < 200 && received.find("\n\n") == std::string::npos; ++i) {
    lock.unlock();
    ipc(R"({"cmd":"cmd_emit","args":{}})", auth());
    lock.lock();
    cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  lock.unlock();
  reader.join();
  // Each event carries its id; the emits before the stream opened took the first ones.
  const std::string frame = received.substr(0, received.find("\n\n") + 2);
  const std::string tail = "\nevent: scan://progress\ndata: {\"kind\":\"done\"}\n\n";
  ASSERT_TRUE(frame.starts_with("id: ") && frame.ends_with(tail)) << frame;
  EXPECT_TRUE(last_event_id(frame.substr(4, frame.size() - 4 - tail.size()))) << frame;
}

// For example, nested(3) gives "[[[]]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(LoopbackHostTest, DeepBodiesAreRefusedAndTheHostAnswersOn) {
  std::atomic<int> emitted{0};
  core->events.subscribe([&](const std::string&, const std::string&) { ++emitted; });
  // The document's own object is one level: 399 more inside "args" reach the limit of 400.
  struct Case {
    std::size_t depth;
    int status;
  } cases[] = {{399, 200}, {400, 400}, {100000, 400}, {300000, 400}};
  for (const auto& c : cases) {
    // With depth 399 the levels are the outer object, the "args" object and 398 arrays, 400 in
    // all, which is accepted. Depth 400 reaches 401 levels and is refused. The huge depths check
    // that refusing them leaves the host able to answer.
    auto r = ipc(R"({"cmd":"cmd_emit","args":{"x":)" + nested(c.depth - 1) + "}}", auth());
    ASSERT_TRUE(r) << c.depth;
    EXPECT_EQ(r->status, c.status) << c.depth;
    if (c.status == 400) {
      EXPECT_NE(r->body.find("nested deeper than 400"), std::string::npos) << r->body;
    }
  }
  EXPECT_EQ(emitted.load(), 1);
  EXPECT_EQ(ipc(R"({"cmd":"cmd_echo","args":{"a":1}})", auth())->body, R"({"a":1})");
}

// Large bodies are read away from the command thread; their answers are those of small ones.
TEST_F(LoopbackHostTest, LargeBodiesAreAnsweredAsSmallOnesAre) {
  // At 100 and at 300000 bytes, an echo, an unknown command, a missing "cmd" and a truncated body
  // must each give the same reply.
  for (std::size_t size : {std::size_t{100}, std::size_t{300000}}) {
    const std::string pad(size, 'x');
    auto echo = ipc(R"({"cmd":"cmd_echo","args":{"pad":")" + pad + "\"}}", auth());
    ASSERT_TRUE(echo) << size;
    EXPECT_EQ(echo->status, 200) << size;
    EXPECT_EQ(echo->get_header_value("X-Quorvel-Result"), "ok") << size;
    EXPECT_EQ(echo->body, json({{"pad", pad}}).dump()) << size;

    auto unknown = ipc(R"({"cmd":"cmd_nothing","args":{"pad":")" + pad + "\"}}", auth());
    ASSERT_TRUE(unknown) << size;
    EXPECT_EQ(unknown->get_header_value("X-Quorvel-Result"), "err") << size;
    EXPECT_EQ(json::parse(unknown->body), "command cmd_nothing not found") << size;

    auto no_cmd = ipc(R"({"args":{"pad":")" + pad + "\"}}", auth());
    ASSERT_TRUE(no_cmd) << size;
    EXPECT_EQ(no_cmd->status, 400) << size;
    EXPECT_EQ(no_cmd->body, "request body needs a string member \"cmd\"\n") << size;

    // Dropping the final brace ends the JSON early. The expected message embeds the JSON library's
    // own error for this same input instead of a fixed wording.
    const std::string cut = R"({"cmd":"cmd_echo","args":{"pad":")" + pad + "\"}";
    auto broken = ipc(cut, auth());
    ASSERT_TRUE(broken) << size;
    EXPECT_EQ(broken->status, 400) << size;
    EXPECT_EQ(broken->body, "request body is not accepted: " + test::library_parse_error(cut) + "\n") << size;
  }
}

TEST_F(LoopbackHostTest, LargeAndCompressedBodiesAreRefusedBeforeAnythingRuns) {
  LoopbackLimits limits;
  limits.max_body_bytes = 1000;
  restart(limits);
  std::atomic<int> emitted{0};
  core->events.subscribe([&](const std::string&, const std::string&) { ++emitted; });
  // The body is over 2000 bytes against a limit of 1000, so it is refused by its declared length.
  const std::string big = R"({"cmd":"cmd_emit","args":{"pad":")" + std::string(2000, 'x') + "\"}}";
  EXPECT_EQ(ipc(big, auth())->status, 413);
  // Without a length (chunked), the limit holds as the body arrives.
  auto chunked = client->Post(
      "/ipc", auth(),
      [&](size_t offset, httplib::DataSink& sink) {
        // The provider writes 300-byte pieces until the body is sent. With no length declared, the
        // limit must be enforced while the body arrives.
        if (offset < big.size()) sink.write(big.data() + offset, std::min<size_t>(300, big.size() - offset));
        else sink.done();
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  auto gzip = auth();
  gzip.emplace("Content-Encoding", "gzip");
  EXPECT_EQ(ipc(R"({"cmd":"cmd_emit"})", gzip)->status, 415);
  // None of the three refusals ran cmd_emit, and the final echo shows the host still answers.
  EXPECT_EQ(emitted.load(), 0);
  EXPECT_EQ(ipc(R"({"cmd":"cmd_echo"})", auth())->body, "{}");
}

TEST_F(LoopbackHostTest, SlowSendersAreCutOffAndCommandsStillAnswer) {
  LoopbackLimits limits;
  limits.request_deadline = std::chrono::milliseconds(800);
  restart(limits);
  std::vector<std::unique_ptr<RawClient>> slow;
  // Each of the 40 connections sends one byte and then one more every 100 ms, so none finishes its
  // headers. An idle timeout would never fire, so only the 800 ms deadline can close them.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->send_text("P"));
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (auto& c : slow) c->send_text("O");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto asked = std::chrono::steady_clock::now();
  auto r = ipc(R"({"cmd":"cmd_echo","args":{}})", auth());
  // The echo must answer within 3 s while all 40 senders are still trickling.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{}");
  // Each trickling request is closed once its deadline has passed, though bytes keep coming.
  for (auto& c : slow) EXPECT_TRUE(c->closed_by_host(std::chrono::seconds(3)));
  // The flag stops the trickle loop, so join returns.
  trickling = false;
  trickle.join();
}

TEST_F(LoopbackHostTest, StalledStreamsAreCappedAndClosedWhenTooFarBehind) {
  LoopbackLimits limits;
  limits.max_streams = 4;
  limits.max_stream_backlog = 64 << 10;
  // The stall time of 30 s is far beyond the 5 s waited below, so the closes seen there must come
  // from the 64 KiB backlog limit.
  limits.stream_stall = std::chrono::seconds(30);
  restart(limits);
  const std::string open = "GET /events?token=secret-token HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> stalled;
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    stalled.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(stalled.back()->send_text(open));
    // Each answer's first line; the four that are let in are never read from again.
    std::string head = stalled.back()->receive(std::chrono::milliseconds(500), 12);
    if (head.starts_with("HTTP/1.1 503")) ++refused;
    else EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  }
  // With max_streams 4, the other 36 of the 40 connections get 503.
  EXPECT_EQ(refused, 36);
  // Far more than a stalled reader's backlog and the system's socket buffers hold together,
  // from a sender that does not wait for room: the streams are dropped, memory stays bounded.
  const std::string payload = R"({"kind":"file","path":")" + std::string(2000, 'p') + "\"}";
  // About 2 KB times 20000 is roughly 40 MB, far above the 64 KiB backlog. The echo must still
  // answer within 3 s.
  for (int i = 0; i < 20000; ++i) core->events.publish("copy://progress", payload);
  const auto asked = std::chrono::steady_clock::now();
  auto r = ipc(R"({"cmd":"cmd_echo","args":{}})", auth());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  EXPECT_EQ(r->body, "{}");
  // The streams that fell behind are closed, and a fresh one is let in.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(stalled[i]->closed_by_host(std::chrono::seconds(5))) << i;
  }
  // The fresh stream gets 200, so the closed streams freed their slots.
  RawClient fresh(port);
  ASSERT_TRUE(fresh.send_text(open));
  EXPECT_TRUE(fresh.receive(std::chrono::seconds(2), 12).starts_with("HTTP/1.1 200"));
}

TEST(SessionToken, IsRandomHexOfAtLeast128BitsUnlessSet) {
  // Unsetting first and last keeps an outside or leftover QUORVEL_TOKEN out of this test and the
  // ones after it.
  unsetenv("QUORVEL_TOKEN");
  auto a = make_session_token(), b = make_session_token();
  // Thirty-two lowercase hex digits carry 128 bits. A set QUORVEL_TOKEN is returned exactly as
  // given.
  EXPECT_GE(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  setenv("QUORVEL_TOKEN", "fixed", 1);
  EXPECT_EQ(make_session_token(), "fixed");
  unsetenv("QUORVEL_TOKEN");
}

}  // namespace
}  // namespace quorvel
