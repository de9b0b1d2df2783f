// Self-pipe signal handling.
#include "app/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quorvel {
namespace {

// One set of handlers per process; the pipe's write end is what the handler may touch.
std::atomic<int> wake_fd{-1};

void on_signal(int) {
  int saved = errno;
  int fd = wake_fd.load();
  char byte = 's';
  if (fd >= 0) [[maybe_unused]] auto n = ::write(fd, &byte, 1);
  errno = saved;
}

void set_handlers(void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // then the default handlers stay: the signal ends the process
  try {
    waiter_ = std::thread([read_fd = fds[0], stop = std::move(stop)] {
      char byte = 0;
      ssize_t n;
      do n = ::read(read_fd, &byte, 1);
      while (n < 0 && errno == EINTR);
      if (n == 1 && byte == 's') stop();
    });
  } catch (const std::system_error& e) {
    start_error_ = e.code();
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  read_fd_ = fds[0];
  wake_fd = fds[1];
  set_handlers(on_signal);
}

StopSignals::~StopSignals() {
  if (!waiter_.joinable()) return;
  set_handlers(SIG_DFL);
  int fd = wake_fd.exchange(-1);
  char byte = 'q';
  [[maybe_unused]] auto n = ::write(fd, &byte, 1);
  waiter_.join();
  ::close(fd);
  ::close(read_fd_);
}

}  // namespace quorvel
