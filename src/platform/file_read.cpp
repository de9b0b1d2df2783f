// Non-blocking open, type check and capped reads on POSIX.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace {

// A failed call that left errno at 0 is reported as EIO, so an error never carries code 0.
FsError os_code(int e) { return fs_error_from_errno(e ? e : EIO); }

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    // This handle's own descriptor is closed before it takes the other's; release() leaves the
    // source at -1, so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool path_is_representable(const std::filesystem::path& p) {
  return p.native().find('\0') == std::string::npos;
}

std::expected<FileHandle, FsError> open_regular_file(const std::filesystem::path& file) {
  // A NUL byte would cut the C string short and open another file, so such a path is refused
  // before the system sees it.
  if (!path_is_representable(file)) return std::unexpected(os_code(EINVAL));
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
  FileHandle f(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (f.get() < 0) return std::unexpected(os_code(errno));
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(os_code(errno));
  // Returning here drops f, which closes the descriptor; a folder gets EISDIR, any other
  // non-regular type EINVAL below.
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_code(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(os_code(EINVAL));
  // The file is known to be regular now, so blocking mode is restored for the reads; a failure of
  // either fcntl fails the open.
  int flags = ::fcntl(f.get(), F_GETFL);
  if (flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(os_code(errno));
  return f;
}

std::expected<std::size_t, FsError> read_some(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    // An interrupted read is retried; any other error ends it.
    if (errno != EINTR) return std::unexpected(os_code(errno));
  }
}

std::expected<std::string, FsError> read_whole_file(const std::filesystem::path& file, std::size_t limit) {
  auto f = open_regular_file(file);
  if (!f) return std::unexpected(f.error());
  std::string out;
  struct stat st {};
  // The size only reserves room when it is within the limit; the loop still enforces the limit,
  // since the file may grow while read.
  if (::fstat(f->get(), &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= limit)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    auto n = read_some(f->get(), buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // Checked before appending, so out never exceeds limit: with limit 10 and 8 bytes read, a
    // 3-byte chunk gives 11 and fails, while a file of exactly 10 succeeds.
    if (out.size() + *n > limit) return std::unexpected(FsError{std::make_error_code(std::errc::file_too_large)});
    out.append(buf, *n);
  }
}

}  // namespace quorvel
