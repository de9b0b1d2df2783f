// write(2) in a loop.
#include "platform/file_write.h"

#include <unistd.h>

#include <cerrno>

namespace quorvel {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that took no bytes counts as a failure instead of being retried, so the loop cannot
    // spin without progress.
    if (n == 0) return EIO;
    // After a short write only the unwritten tail is sent again.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace quorvel
