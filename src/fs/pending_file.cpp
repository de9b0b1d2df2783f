// Pending files opened again by name below their shared folder handle, never following a link.
#include "fs/pending_file.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "fs/replace_file.h"
#include "fs/write_back.h"
#include "model/ignore_error.h"

namespace quorvel {
namespace {

constexpr long fuse_magic = 0x65735546;

// `call(fd)` on the file `name` in `folder`, opened for reading. 0 or the errno.
template <class Call>
int with_file(const Fd& folder, const std::string& name, Call call) {
  const int fd = ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = call(fd);
  ::close(fd);
  return e;
}

}  // namespace

int sync_pending_data(const PendingFile& file) {
  return with_file(*file.folder, file.temp, [](int fd) { return write_back_call([&] { return ::fdatasync(fd); }); });
}

int rename_pending(const PendingFile& file) {
  const int at = file.folder->get();
  return ::renameat(at, file.temp.c_str(), at, file.name.c_str()) == 0 ? 0 : errno;
}

int sync_landed(const PendingFile& file) { return with_file(*file.folder, file.name, sync_all); }

void discard_pending(const PendingFile& file) {
  ignore_error(::unlinkat(file.folder->get(), file.temp.c_str(), 0), "a temporary left is written over by the next copy");
}

Fd open_drive_watch(int folder) { return Fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

bool syncfs_reaches_drive(int fd) {
  struct statfs st {};
  return ::fstatfs(fd, &st) == 0 && st.f_type != fuse_magic;
}

int sync_drive(int fd) {
  return write_back_call([&] { return ::syncfs(fd); });
}

}  // namespace quorvel
