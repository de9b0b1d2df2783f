// The loopback host: token, Host and Origin checks, /ipc replies, the event stream, assets.
#include <gtest/gtest.h>
#include <httplib.h>

#include <brotli/encode.h>

#include <thread>

#include "shell/loopback_host.h"
#include "support/recording_reply.h"

namespace quorvel {
namespace {

using nlohmann::json;

std::vector<unsigned char> brotli(const std::string& s) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()));
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

// A dispatcher that knows two commands: one answering inline, one failing.
bool fake_dispatch(Invoke call) {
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
  void SetUp() override {
    html = brotli("<!doctype html><p>page</p>");
    js = brotli("console.log(1)");
    files = {EmbeddedAsset{"/index.html", "text/html", html}, EmbeddedAsset{"/assets/index-x.js", "text/javascript", js}};
    table.files = files;
    core = std::make_shared<ShellCore>();
    host = std::make_unique<LoopbackHost>(core, table, fake_dispatch, "secret-token");
    port = *host->bind(0);
    server = std::thread([this] { host->serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    for (int i = 0; i < 100 && !client->Get("/", {{"Authorization", "Bearer secret-token"}}); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override {
    host->stop();
    server.join();
  }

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

TEST_F(LoopbackHostTest, UrlNamesTheBoundPortAndToken) {
  EXPECT_EQ(host->url(), "http://127.0.0.1:" + std::to_string(port) + "/?token=secret-token");
}

TEST_F(LoopbackHostTest, IpcRepliesCarryTheResultHeaderAndTheExactText) {
  auto ok = ipc(R"({"cmd":"cmd_echo","args":{"b":1,"a":"x"}})", auth());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("X-Quorvel-Result"), "ok");
  EXPECT_EQ(ok->body, R"({"a":"x","b":1})");

  auto no_args = ipc(R"({"cmd":"cmd_echo"})", auth());
  EXPECT_EQ(no_args->body, "{}");

  auto err = ipc(R"({"cmd":"cmd_fail","args":{}})", auth());
  EXPECT_EQ(err->status, 200);
  EXPECT_EQ(err->get_header_value("X-Quorvel-Result"), "err");
  EXPECT_EQ(err->body, R"({"kind":"other","message":"no"})");

  auto unknown = ipc(R"({"cmd":"cmd_nothing","args":{}})", auth());
  EXPECT_EQ(unknown->get_header_value("X-Quorvel-Result"), "err");
  EXPECT_EQ(json::parse(unknown->body), "command cmd_nothing not found");
}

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
  core->events.subscribe([&](const std::string&, const std::string&) { ++emitted; });
  const std::string body = R"({"cmd":"cmd_emit","args":{}})";
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{}, 401},
      {{{"Authorization", "Bearer wrong"}}, 401},
      {{{"Cookie", "quorvel_session=wrong"}}, 401},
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

TEST_F(LoopbackHostTest, DocumentLoadWithTokenGivesTheSessionCookie) {
  auto page = client->Get("/index.html?token=secret-token");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->body, "<!doctype html><p>page</p>");
  auto cookie = page->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, "quorvel_session=secret-token; HttpOnly; SameSite=Strict; Path=/");

  auto script = client->Get("/assets/index-x.js", {{"Cookie", "quorvel_session=secret-token"}});
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  EXPECT_EQ(script->body, "console.log(1)");
  EXPECT_EQ(client->Get("/assets/missing.css", auth())->status, 404);
  EXPECT_EQ(client->Get("/", auth())->body, "<!doctype html><p>page</p>");
}

TEST_F(LoopbackHostTest, MalformedRequestsAreRejected) {
  EXPECT_EQ(ipc("{not json", auth())->status, 400);
  EXPECT_EQ(ipc(R"({"args":{}})", auth())->status, 400);
  EXPECT_EQ(ipc(R"({"cmd":5})", auth())->status, 400);
}

TEST_F(LoopbackHostTest, EventStreamCarriesEmittedEvents) {
  std::string received;
  std::mutex m;
  std::condition_variable cv;
  httplib::Client stream("127.0.0.1", port);
  std::thread reader([&] {
    stream.Get("/events", auth(), [&](const char* data, size_t n) {
      std::lock_guard lock(m);
      received.append(data, n);
      cv.notify_all();
      return received.find("\n\n") == std::string::npos;
    });
  });
  // The subscription starts when the stream opens; emit until it arrives.
  std::unique_lock lock(m);
  for (int i = 0; i < 200 && received.find("\n\n") == std::string::npos; ++i) {
    lock.unlock();
    ipc(R"({"cmd":"cmd_emit","args":{}})", auth());
    lock.lock();
    cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  lock.unlock();
  reader.join();
  EXPECT_EQ(received.substr(0, received.find("\n\n") + 2), "event: scan://progress\ndata: {\"kind\":\"done\"}\n\n");
}

TEST(SessionToken, IsRandomHexOfAtLeast128BitsUnlessSet) {
  unsetenv("QUORVEL_TOKEN");
  auto a = make_session_token(), b = make_session_token();
  EXPECT_GE(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  setenv("QUORVEL_TOKEN", "fixed", 1);
  EXPECT_EQ(make_session_token(), "fixed");
  unsetenv("QUORVEL_TOKEN");
}

}  // namespace
}  // namespace quorvel
