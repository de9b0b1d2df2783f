// Calling the core's dispatcher as a host would, with a recorded reply.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/recording_reply.h"

namespace quorvel::test {

// A shell with the managed AppState, as start-up builds it.
std::shared_ptr<ShellCore> make_core();

struct CallResult {
  bool dispatched;  // false: no command bears the name
  std::optional<RecordingReply::Reply> reply;
};

// Dispatches the call and waits for its reply. A name no command bears gets the shell's
// not-found string as the router would send it.
CallResult call_command(const std::shared_ptr<ShellCore>& core, const std::string& cmd,
                        nlohmann::json args = nlohmann::json::object());

}  // namespace quorvel::test
