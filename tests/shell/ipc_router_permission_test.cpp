// The router's use of the grant table: core names skip it, plugin names outside it are refused
// before any service runs, granted names without a service here get a plain error.
#include <gtest/gtest.h>

#include "shell/ipc_router.h"

namespace quorvel {
namespace {

// This reply channel keeps the last delivery; count lets a test check that each call was answered
// exactly once.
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
  // The fake dispatcher claims only cmd_known and answers it with "42". Returning false for any
  // other name leaves the router to produce its own error.
  IpcRouter router{[this](Invoke call) {
    if (call.cmd != "cmd_known") return false;
    dispatched.push_back(call.cmd);
    call.reply->resolve("42");
    return true;
  }};
  int service_calls = 0;

  Fixture() {
    // This is the one plugin service in the fixture. It counts its runs, so a test can tell
    // whether a refusal came before the service ran.
    router.add_builtin("plugin:dialog|open", [this](Invoke call) {
      ++service_calls;
      call.reply->resolve("null");
    });
  }

  // Each call gets a fresh Captured, so its ok, body and count describe that call alone.
  std::shared_ptr<Captured> call(std::string cmd, CallOrigin origin = {}, nlohmann::json args = nlohmann::json::object()) {
    auto reply = std::make_shared<Captured>();
    router.route(Invoke{std::move(cmd), std::move(args), reply, AppHandle(core)}, origin);
    return reply;
  }
};

TEST(IpcRouterPermissions, CoreCommandsReachTheDispatcherFromAnyOrigin) {
  Fixture f;
  // Both fields of CallOrigin vary across these three cases, and each case must still reach the
  // dispatcher, which gives three entries in dispatched.
  for (CallOrigin origin : {CallOrigin{true, "main"}, CallOrigin{true, "second"}, CallOrigin{false, "main"}}) {
    auto r = f.call("cmd_known", origin);
    EXPECT_EQ(r->count, 1);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->body, "42");
  }
  EXPECT_EQ(f.dispatched.size(), 3u);
  // Because the dispatcher declines this name, the router rejects it with an error that names the
  // command.
  auto unknown = f.call("cmd_unknown");
  EXPECT_FALSE(unknown->ok);
  EXPECT_NE(unknown->body.find("cmd_unknown"), std::string::npos);
}

TEST(IpcRouterPermissions, RefusalComesBeforeTheService) {
  Fixture f;
  // A call from the window named "second" is refused even for a granted command, and the refusal
  // comes before the service ever runs.
  auto from_other = f.call("plugin:dialog|open", CallOrigin{true, "second"});
  EXPECT_FALSE(from_other->ok);
  EXPECT_NE(from_other->body.find("plugin:dialog|open"), std::string::npos);
  EXPECT_EQ(f.service_calls, 0);

  auto close = f.call("plugin:window|close");
  EXPECT_FALSE(close->ok);
  // A plugin command outside the grant table gets exactly this JSON string as its error.
  EXPECT_EQ(nlohmann::json::parse(close->body), "plugin:window|close not allowed. Command not found");

  // With the default origin, the same command passes the check and its service runs exactly once.
  auto open = f.call("plugin:dialog|open");
  EXPECT_TRUE(open->ok);
  EXPECT_EQ(f.service_calls, 1);
}

TEST(IpcRouterPermissions, GrantedButNotOfferedGetsAPlainError) {
  Fixture f;
  // dialog|save passes the grant check but has no service here. It gets one JSON string error that
  // names the command, without the refusal wording.
  auto save = f.call("plugin:dialog|save");
  EXPECT_EQ(save->count, 1);
  EXPECT_FALSE(save->ok);
  EXPECT_TRUE(nlohmann::json::parse(save->body).is_string());
  EXPECT_NE(save->body.find("plugin:dialog|save"), std::string::npos);
  EXPECT_EQ(save->body.find("not allowed"), std::string::npos);
}

// Callback and listener ids are 32-bit: what lies outside 0...4294967295 is refused by value,
// what is no integer by type, and no listener is added.
TEST(IpcRouterEventIds, OutsideTheU32RangeAreRefused) {
  Fixture f;
  const CallOrigin page{true, "main"};
  struct Case {
    nlohmann::json id;
    std::string error;  // empty: taken
  } cases[] = {
      {0, ""},
      {4294967295u, ""},
      {4294967296u, "invalid value: integer `4294967296`, expected u32"},
      {18446744073709551615u, "invalid value: integer `18446744073709551615`, expected u32"},
      {-1, "invalid value: integer `-1`, expected u32"},
      {nlohmann::json::parse("1.5"), "invalid type: floating point `1.5`, expected u32"},
      {"7", "invalid type: string \"7\", expected u32"},
  };
  for (const auto& c : cases) {
    // Both listen ("handler") and unlisten ("eventId") parse the id as a u32, so each case checks
    // both commands, and each error names its own argument.
    auto listen = f.call("plugin:event|listen", page, {{"event", "scan://progress"}, {"target", {{"kind", "Any"}}}, {"handler", c.id}});
    auto unlisten = f.call("plugin:event|unlisten", page, {{"event", "scan://progress"}, {"eventId", c.id}});
    if (c.error.empty()) {
      EXPECT_TRUE(listen->ok) << c.id << listen->body;
      EXPECT_TRUE(unlisten->ok) << c.id << unlisten->body;
      continue;
    }
    EXPECT_FALSE(listen->ok) << c.id;
    EXPECT_EQ(nlohmann::json::parse(listen->body),
              "invalid args `handler` for command `plugin:event|listen`: " + c.error);
    EXPECT_FALSE(unlisten->ok) << c.id;
    EXPECT_EQ(nlohmann::json::parse(unlisten->body),
              "invalid args `eventId` for command `plugin:event|unlisten`: " + c.error);
  }
  // Only the two taken ids made listeners: the next id handed out is the third.
  auto next = f.call("plugin:event|listen", page, {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  // Refused ids create no listeners and use up no numbers. The two ids that were taken made
  // listeners 1 and 2, so this one gets 3.
  EXPECT_EQ(next->body, "3");
}

}  // namespace
}  // namespace quorvel
