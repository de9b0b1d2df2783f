// The router's use of the grant table: core names skip it, plugin names outside it are refused
// before any service runs, granted names without a service here get a plain error.
#include <gtest/gtest.h>

#include "shell/ipc_router.h"

namespace quorvel {
namespace {

struct Captured : ReplyChannel {
  bool ok = false;
  std::string body;
  int count = 0;

 protected:
  void deliver(bool o, std::string b) override {
    ok = o;
    body = std::move(b);
    ++count;
  }
};

struct Fixture {
  std::shared_ptr<ShellCore> core = std::make_shared<ShellCore>();
  std::vector<std::string> dispatched;
  IpcRouter router{[this](Invoke call) {
    if (call.cmd != "cmd_known") return false;
    dispatched.push_back(call.cmd);
    call.reply->resolve("42");
    return true;
  }};
  int service_calls = 0;

  Fixture() {
    router.add_builtin("plugin:dialog|open", [this](Invoke call) {
      ++service_calls;
      call.reply->resolve("null");
    });
  }

  std::shared_ptr<Captured> call(std::string cmd, CallOrigin origin = {}, nlohmann::json args = nlohmann::json::object()) {
    auto reply = std::make_shared<Captured>();
    router.route(Invoke{std::move(cmd), std::move(args), reply, AppHandle(core)}, origin);
    return reply;
  }
};

TEST(IpcRouterPermissions, CoreCommandsReachTheDispatcherFromAnyOrigin) {
  Fixture f;
  for (CallOrigin origin : {CallOrigin{true, "main"}, CallOrigin{true, "second"}, CallOrigin{false, "main"}}) {
    auto r = f.call("cmd_known", origin);
    EXPECT_EQ(r->count, 1);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->body, "42");
  }
  EXPECT_EQ(f.dispatched.size(), 3u);
  auto unknown = f.call("cmd_unknown");
  EXPECT_FALSE(unknown->ok);
  EXPECT_NE(unknown->body.find("cmd_unknown"), std::string::npos);
}

TEST(IpcRouterPermissions, RefusalComesBeforeTheService) {
  Fixture f;
  auto from_other = f.call("plugin:dialog|open", CallOrigin{true, "second"});
  EXPECT_FALSE(from_other->ok);
  EXPECT_NE(from_other->body.find("plugin:dialog|open"), std::string::npos);
  EXPECT_EQ(f.service_calls, 0);

  auto close = f.call("plugin:window|close");
  EXPECT_FALSE(close->ok);
  EXPECT_EQ(nlohmann::json::parse(close->body), "plugin:window|close not allowed. Command not found");

  auto open = f.call("plugin:dialog|open");
  EXPECT_TRUE(open->ok);
  EXPECT_EQ(f.service_calls, 1);
}

TEST(IpcRouterPermissions, GrantedButNotOfferedGetsAPlainError) {
  Fixture f;
  auto save = f.call("plugin:dialog|save");
  EXPECT_EQ(save->count, 1);
  EXPECT_FALSE(save->ok);
  EXPECT_TRUE(nlohmann::json::parse(save->body).is_string());
  EXPECT_NE(save->body.find("plugin:dialog|save"), std::string::npos);
  EXPECT_EQ(save->body.find("not allowed"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
