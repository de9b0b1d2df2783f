// POSIX whole-file read.
#include "commands/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace quorvel {

bool path_is_representable(const std::filesystem::path& p) {
  return p.native().find('\0') == std::string::npos;
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  if (!path_is_representable(file)) return fail(io_error(file, EINVAL));
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error(file, errno));
  std::string bytes;
  char buffer[16384];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (err) return fail(io_error(file, err));
  return bytes;
}

}  // namespace quorvel
