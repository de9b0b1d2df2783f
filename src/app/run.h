// Start-up: builds the shell around the one AppState and the dispatcher, then hands the main
// thread to a host (the window, or the loopback host with --serve).
#pragma once

namespace quorvel {

// Returns the process's exit code.
int run(int argc, char** argv);

}  // namespace quorvel
