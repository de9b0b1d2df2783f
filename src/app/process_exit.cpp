// Process end after a stop.
#include "app/process_exit.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "commands/app_state.h"

namespace quorvel {

bool cancel_copy_and_wait(ShellCore& core, std::chrono::milliseconds grace) {
  auto state = core.state.get<AppState>();
  if (!state) return true;
  state->job.with([](CancelFlag& flag) {
    if (flag) flag->store(true);
  });
  const auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    // The job's supervisor empties the slot once its log is written.
    if (state->job.with([](CancelFlag& flag) { return flag == nullptr; })) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void end_process(ShellCore& core, int code) {
  cancel_copy_and_wait(core, std::chrono::seconds(3));
  std::fflush(nullptr);
  _exit(code);
}

void end_process_after(std::chrono::milliseconds after, int code) {
  try {
    std::thread([after, code] {
      std::this_thread::sleep_for(after);
      std::fflush(nullptr);
      _exit(code);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): the orderly stop goes on without its bound.
  }
}

}  // namespace quorvel
