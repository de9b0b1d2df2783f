// The one entry of the page's calls into the core: recognises the command names of its table,
// reads their arguments, runs them inline or as tasks, and sends exactly one reply.
#pragma once

#include "shell/invoke.h"

namespace quorvel {

// False, having replied nothing, when no command bears the name.
bool dispatch_command(Invoke call);

}  // namespace quorvel
