// A probe file with one byte, fdatasync'd, then removed.
#include "fs/write_probe.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "fs/folder_handle.h"

namespace quorvel {

int probe_write_reaches_drive(const std::filesystem::path& folder) {
  Fd at;
  if (int e = open_folder_below(AT_FDCWD, folder.native(), false, at)) return e;
  std::random_device rd;
  const std::string probe = ".qv-probe-" + std::to_string(rd()) + std::to_string(rd());
  const int fd = ::openat(at.get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = ::write(fd, "q", 1) == 1 ? 0 : errno;
  while (!err && ::fdatasync(fd) != 0)
    if (errno != EINTR) err = errno;
  ::close(fd);
  if (::unlinkat(at.get(), probe.c_str(), 0) != 0 && !err) err = errno;
  return err;
}

bool mounted_writable(int fd) {
  struct statvfs st {};
  return ::fstatvfs(fd, &st) == 0 && (st.f_flag & ST_RDONLY) == 0;
}

}  // namespace quorvel
