// Ending the process once its host has stopped: a running copy is cancelled and given a moment
// to finish its log, then the process exits whatever its workers are still doing (a call that
// waits on a slow drive must not keep it alive).
#pragma once

#include <chrono>
#include <memory>

#include "shell/app_handle.h"

namespace quorvel {

// Raises a registered copy job's cancel flag and waits up to `grace` for the job to end.
// True when no job is left.
bool cancel_copy_and_wait(ShellCore& core, std::chrono::milliseconds grace);

// cancel_copy_and_wait, then flush and _exit(code). Does not return.
[[noreturn]] void end_process(ShellCore& core, int code);

// Ends the process with `code` after `after`, unless it has ended before: the bound on a stop
// whose orderly path is held up. Without a thread for it (a process limit) there is no bound.
void end_process_after(std::chrono::milliseconds after, int code);

}  // namespace quorvel
