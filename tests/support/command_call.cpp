// Dispatcher calls for tests.
#include "support/command_call.h"

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace quorvel::test {

// Commands that read AppState from the shell's state need it registered before any call is
// dispatched.
std::shared_ptr<ShellCore> make_core() {
  auto core = std::make_shared<ShellCore>();
  core->state.manage(std::make_shared<AppState>());
  return core;
}

// When dispatch_command declines the name, no reply is awaited. Otherwise this blocks in wait()
// until the command answers.
CallResult call_command(const std::shared_ptr<ShellCore>& core, const std::string& cmd, nlohmann::json args) {
  auto reply = std::make_shared<RecordingReply>();
  Invoke call{cmd, std::move(args), reply, AppHandle(core)};
  bool dispatched = dispatch_command(std::move(call));
  if (!dispatched) return {false, std::nullopt};
  return {true, reply->wait()};
}

}  // namespace quorvel::test
