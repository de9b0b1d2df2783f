// Scan log lines: one append per line with the file closed in between, so the log can be read,
// copied or deleted while the program runs.
#include "scan/scan_log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "model/ignore_error.h"
#include "platform/environment.h"
#include "platform/file_write.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the first line of the process and never reset; later scans keep counting from it.
Clock::time_point clock_origin() {
  static const Clock::time_point origin = Clock::now();
  return origin;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// An error stream that is a pipe nobody reads any more must not end the process: SIGPIPE is
// held back for this thread while writing and a pending one is taken away afterwards.
void write_to_stderr(std::string_view text) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending_before;
  sigpending(&pending_before);
  bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  ignore_error(write_all(STDERR_FILENO, text), "an error stream that fails loses the line");
  sigset_t pending;
  sigpending(&pending);
  if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::filesystem::path scan_log_path() { return temp_folder() / "Quorvel-scan.log"; }

void reset_scan_log() {
  int fd = ::open(scan_log_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

std::string format_scan_log_line(double seconds, std::string_view message) {
  return fmt::format("[{:>12.3f}s] {}\n", seconds, message);
}

void write_scan_log(std::string_view message) {
  Clock::time_point origin = clock_origin();
  double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
  std::string line = format_scan_log_line(seconds, message);

  std::string_view echo = line;
  while (!echo.empty() && is_blank(echo.back())) echo.remove_suffix(1);
  write_to_stderr(std::string(echo) + "\n");

  int fd = ::open(scan_log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write call per line, so lines of concurrent scans never mix within a line.
  ignore_error(::write(fd, line.data(), line.size()), "the log is a help for the person; the scan goes on without it");
  ::close(fd);
}

}  // namespace quorvel
