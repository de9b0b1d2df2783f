// The per-start token: from the environment for scripted runs, else from the kernel's random source.
#include "shell/session_token.h"

#include <sys/random.h>

#include <fmt/format.h>

#include "platform/environment.h"

namespace quorvel {

std::string make_session_token() {
  if (auto t = env_var("QUORVEL_TOKEN"); t && !t->empty()) return *t;
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace quorvel
