// A probe file with one byte, fdatasync'd, then removed.
#include "fs/write_probe.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "fs/folder_handle.h"
#include "fs/write_back.h"

namespace quorvel {

int probe_write_reaches_drive(const std::filesystem::path& folder) {
  Fd at;
  if (int e = open_folder_below(AT_FDCWD, folder.native(), false, at)) return e;
  // One name: a probe that the drive took while it was going away (made, but gone before its
  // removal reached the drive) is found again by the next probe and removed then. Two probes at
  // once share the file.
  constexpr const char* probe = ".qv-write-probe";
  const int fd = ::openat(at.get(), probe, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = ::write(fd, "q", 1) == 1 ? 0 : errno;
  if (!err) err = write_back_call([&] { return ::fdatasync(fd); });
  ::close(fd);
  if (::unlinkat(at.get(), probe, 0) != 0 && errno != ENOENT && !err) err = errno;
  return err;
}

bool mounted_writable(int fd) {
  struct statvfs st {};
  return ::fstatvfs(fd, &st) == 0 && (st.f_flag & ST_RDONLY) == 0;
}

}  // namespace quorvel
