// Temporary sibling, fast in-kernel data copy, rename into place.
#include "fs/replace_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace quorvel {
namespace {

constexpr std::size_t chunk = std::size_t{1} << 30;

// An open temporary file beside the destination, removed again unless committed.
class TempSibling {
 public:
  TempSibling(const std::filesystem::path& dst, mode_t mode) {
    auto parent = dst.parent_path();
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Short and fixed-length: fits even beside a name of the maximal length.
      std::string leaf = ".qv-";
      for (int i = 0; i < 8; ++i) leaf += letters[random() % (sizeof letters - 1)];
      name_ = parent.empty() ? leaf : (parent / leaf).string();
      fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) return;
      err_ = errno;
      if (err_ != EEXIST) return;
    }
  }
  ~TempSibling() {
    if (fd_ >= 0) ::close(fd_);
    if (created() && !committed_) ::unlink(name_.c_str());
  }
  TempSibling(const TempSibling&) = delete;
  TempSibling& operator=(const TempSibling&) = delete;

  int fd() const { return fd_; }
  int open_error() const { return err_; }

  // Closes the file (reporting late write errors) and renames it over `dst`.
  int commit(const std::filesystem::path& dst) {
    int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (::close(fd) != 0) return errno;
    if (::rename(name_.c_str(), dst.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
  }

 private:
  bool created() const { return fd_ >= 0 || closed_; }

  std::string name_;
  int fd_ = -1;
  int err_ = 0;
  bool closed_ = false;
  bool committed_ = false;
};

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int copy_by_read(int in, int out) {
  static thread_local std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int e = write_all(out, buffer.data(), static_cast<std::size_t>(n))) return e;
  }
}

// Errors that only say this way of copying is not offered for these two files.
bool not_offered(int err) { return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF; }

// Copies from the current offset of `in` to its end: copy_file_range, else sendfile, else
// read and write. The fallbacks start only when nothing was copied yet.
int copy_data(int in, int out) {
  bool any = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (n == 0) return 0;
    if (n > 0) { any = true; continue; }
    if (errno == EINTR) continue;
    if (any || !not_offered(errno)) return errno;
    break;
  }
  for (;;) {
    ssize_t n = ::sendfile(out, in, nullptr, chunk);
    if (n == 0) return 0;
    if (n > 0) { any = true; continue; }
    if (errno == EINTR) continue;
    if (any || !not_offered(errno)) return errno;
    break;
  }
  return copy_by_read(in, out);
}

std::unexpected<FsError> failure(int err) { return std::unexpected(fs_error_from_errno(err)); }

}  // namespace

std::expected<void, FsError> replace_with_copy(int src_fd, const std::filesystem::path& dst, unsigned mode,
                                               const struct timespec* times) {
  TempSibling temp(dst, 0600);
  if (temp.fd() < 0) return failure(temp.open_error());
  if (int e = copy_data(src_fd, temp.fd())) return failure(e);
  // The mode and times are carried over where the destination's file system keeps them; one
  // that cannot (FAT drives) still gets the data.
  (void)::fchmod(temp.fd(), mode & 07777);
  if (times) (void)::futimens(temp.fd(), times);
  if (int e = temp.commit(dst)) return failure(e);
  return {};
}

std::expected<void, FsError> replace_with_text(const std::filesystem::path& dst, std::string_view contents) {
  TempSibling temp(dst, 0666);
  if (temp.fd() < 0) return failure(temp.open_error());
  if (int e = write_all(temp.fd(), contents.data(), contents.size())) return failure(e);
  if (int e = temp.commit(dst)) return failure(e);
  return {};
}

}  // namespace quorvel
