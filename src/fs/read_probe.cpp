// One block read with O_DIRECT, or after POSIX_FADV_DONTNEED.
#include "fs/read_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "fs/folder_handle.h"

namespace quorvel {
namespace {

constexpr std::size_t block = 4096;  // O_DIRECT's alignment on every common drive

int read_block(const std::filesystem::path& file, bool direct) {
  Fd fd;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (direct ? O_DIRECT : 0);
  if (int err = open_below(AT_FDCWD, file.native(), flags, 0, fd)) return err;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
  const off_t at = static_cast<off_t>((static_cast<std::uint64_t>(st.st_size) - 1) / block * block);
  if (!direct) (void)::posix_fadvise(fd.get(), at, block, POSIX_FADV_DONTNEED);
  std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(block, block), &std::free);
  if (!buffer) return ENOMEM;
  return ::pread(fd.get(), buffer.get(), block, at) < 0 ? errno : 0;
}

}  // namespace

int probe_read_reaches_drive(const std::filesystem::path& file) {
  const int err = read_block(file, true);
  // A file system that takes no direct reads refuses the open or the read with EINVAL.
  return err == EINVAL ? read_block(file, false) : err;
}

}  // namespace quorvel
