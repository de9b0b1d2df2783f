// The first check of start-up, before any library starts: whether one thread can be had.
#pragma once

namespace quorvel {

// Starts one thread and waits until it is gone; when the system refuses it (a limit on the
// user's threads), prints one line and ends the process with exit code 1. The web engine starts
// a thread of its own while its library loads and dies by a signal when it cannot, so the
// executable calls this before any library's initialisers (its .preinit_array), which is why
// it uses the C library alone.
void refuse_start_without_a_thread(int argc, char** argv, char** envp);

}  // namespace quorvel
