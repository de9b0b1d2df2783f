// The loopback host with the real dispatcher and an embedded page: the page files decompressed
// with their types, core commands reaching the dispatcher, and the grant check on plugin names.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "shell/loopback_host.h"
#include "support/temp_dir.h"
#include "support/test_page.h"

namespace quorvel {
namespace {

// Each test gets its own host on a port the system picks, serving on a separate thread with the
// real dispatcher and the test page.
class LoopbackPage : public testing::Test {
 protected:
  void SetUp() override {
    // AppState is managed before the host binds, so it is already present when any command is
    // dispatched.
    core_->state.manage(std::make_shared<AppState>());
    // Port 0 lets the system choose a free port. The result holds either the port or an error
    // text.
    auto port = host_.bind(0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
    // Bound means listening: requests wait in the backlog until serving starts.
    server_ = std::thread([this] { host_.serve(); });
  }
  // stop() makes serve() return (see LoopbackStop), so the join here cannot wait for ever.
  void TearDown() override {
    host_.stop();
    if (server_.joinable()) server_.join();
  }

  // Each call gets a fresh client that sends the bearer token on every request.
  std::unique_ptr<httplib::Client> client() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_default_headers({{"Authorization", "Bearer " + token_}});
    return c;
  }

  // The reply's result header and parsed body.
  std::pair<std::string, nlohmann::json> ipc(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    auto res = client()->Post("/ipc", nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
    // A missing reply shows as "status -1" and a non-200 reply as "status N", with a null body, so
    // the test's result check fails with readable text.
    if (!res || res->status != 200) return {"status " + std::to_string(res ? res->status : -1), nullptr};
    // The header carries "ok" or "err", and the body holds the command's value or its error.
    return {res->get_header_value("X-Quorvel-Result"), nlohmann::json::parse(res->body)};
  }

  // Members are initialised in declaration order, so `token_` and `core_` must stay above `host_`,
  // which is built from them.
  std::string token_ = "0123456789abcdef0123456789abcdef";
  std::shared_ptr<ShellCore> core_ = std::make_shared<ShellCore>();
  LoopbackHost host_{core_, test_page_assets(), dispatch_command, token_};
  int port_ = 0;
  std::thread server_;
};

TEST_F(LoopbackPage, ServesTheDocumentAndBothAssetsDecompressedWithTheirTypes) {
  auto client_ptr = client();
  auto& c = *client_ptr;
  // Together with "Accept-Encoding: identity" on each request, this shows that the host itself
  // sends the body uncompressed.
  c.set_decompress(false);  // what the host sends, not what a client library undoes
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {{"/index.html", "text/html"},
               {"/", "text/html"},
               {"/assets/index-test.js", "text/javascript"},
               {"/assets/index-test.css", "text/css"}};
  for (auto [path, type] : cases) {
    SCOPED_TRACE(path);
    auto res = c.Get(path, {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), type);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'");
    // "/" must serve the same bytes as "/index.html".
    auto want = serve_asset(test_page_assets(), std::string(path) == "/" ? "/index.html" : path);
    ASSERT_TRUE(want);
    EXPECT_EQ(res->body, want->body);
  }
  auto html = c.Get("/index.html");
  ASSERT_TRUE(html);
  EXPECT_NE(html->body.find("src=\"/assets/index-test.js\""), std::string::npos);
  EXPECT_NE(html->body.find("href=\"/assets/index-test.css\""), std::string::npos);
  // A path that is not in the asset table gets a 404 reply.
  auto missing = c.Get("/assets/nothing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(LoopbackPage, CoreCommandsReachTheDispatcher) {
  test::TempDir dir;
  // `dest` is the temporary directory, which exists, so the reply reports it and its total space
  // as an unsigned number.
  auto [ok, info] = ipc("cmd_get_dest_info", {{"dest", dir.path().string()}});
  EXPECT_EQ(ok, "ok");
  EXPECT_EQ(info["exists"], true);
  EXPECT_TRUE(info["space"]["total_bytes"].is_number_unsigned());

  // A path inside the temporary directory that was never created is refused as invalid_source,
  // with a reason that names the path.
  auto [err, error] = ipc("cmd_scan_source", {{"source", (dir / "absent").string()}});
  EXPECT_EQ(err, "err");
  EXPECT_EQ(error["kind"], "invalid_source");
  EXPECT_EQ(error["reason"], "not a directory: " + (dir / "absent").string());
}

TEST_F(LoopbackPage, PluginNamesOutsideTheTableAreRefusedNamingThem) {
  // Names missing from the plugin table fail with a string error that contains the name that was
  // sent.
  for (auto name : {"plugin:window|close", "plugin:window|set_size", "plugin:app|exit"}) {
    auto [result, error] = ipc(name);
    EXPECT_EQ(result, "err") << name;
    ASSERT_TRUE(error.is_string()) << name;
    EXPECT_NE(error.get<std::string>().find(name), std::string::npos);
  }
  // plugin:event|listen is in the table and answers with a numeric listener id.
  auto [result, id] = ipc("plugin:event|listen", {{"event", "scan://progress"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  EXPECT_EQ(result, "ok");
  EXPECT_TRUE(id.is_number_unsigned());
}

// A stop that comes before serving begins (a signal right after the ready line) still ends it.
TEST(LoopbackStop, StopBeforeServeIsNotLost) {
  auto core = std::make_shared<ShellCore>();
  LoopbackHost host(core, test_page_assets(), dispatch_command, "token");
  ASSERT_TRUE(host.bind(0));
  // stop() is called before serve() starts, and serve() must still return a success value rather
  // than block.
  host.stop();
  EXPECT_TRUE(host.serve());
}

}  // namespace
}  // namespace quorvel
