// The loopback host's per-start token, which guards the commands and the event stream.
#pragma once

#include <string>

namespace quorvel {

// QUORVEL_TOKEN when set and not empty, else 128 random bits as hex.
std::string make_session_token();

}  // namespace quorvel
