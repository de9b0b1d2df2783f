// Runs before the C++ library's own initialisers: only C calls here.
#include "app/thread_probe.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "model/ignore_error.h"

namespace quorvel {
namespace {

void* note_own_id(void* id) {
  *static_cast<pid_t*>(id) = static_cast<pid_t>(::syscall(SYS_gettid));
  return nullptr;
}

}  // namespace

void refuse_start_without_a_thread(int, char**, char**) {
  pid_t id = 0;
  pthread_t thread;
  const int err = pthread_create(&thread, nullptr, note_own_id, &id);
  if (err != 0) {
    char line[256];
    const int n = snprintf(line, sizeof line, "quorvel: cannot start a thread: %s (os error %d)\n", strerror(err), err);
    if (n > 0)
      ignore_error(::write(2, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1),
                   "the exit code still tells of the refusal");
    _exit(1);
  }
  pthread_join(thread, nullptr);
  // A joined thread still counts against the limit for a moment, until the system has let it
  // go; the web engine's thread comes next and must not meet that moment.
  char task[64];
  snprintf(task, sizeof task, "/proc/self/task/%d", static_cast<int>(id));
  const timespec pause{0, 1000000};
  for (int i = 0; i < 200 && ::access(task, F_OK) == 0; ++i) nanosleep(&pause, nullptr);
}

}  // namespace quorvel
