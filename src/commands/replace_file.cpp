// POSIX implementation of the atomic replacement and the whole-file read.
#include "commands/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// The descriptor closes with the scope; a failed close of a written file is reported by
// close_checked instead.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int close_checked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes the temporary file completely; 0 or the errno of the first failure.
int write_temporary(int fd, std::string_view contents) {
  Descriptor file(fd);
  if (int err = write_all(file.get(), contents)) return err;
  if (::fsync(file.get()) != 0) return errno;
  return file.close_checked();
}

// Best effort: makes the rename itself durable.
void sync_folder(const std::filesystem::path& folder) {
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// A hidden name without the profile extension, so that listings never show it.
std::filesystem::path temporary_sibling(const std::filesystem::path& file, std::mt19937_64& random) {
  return file.parent_path() / fmt::format(".quorvel-write-{:016x}", random());
}

}  // namespace

bool path_is_representable(const std::filesystem::path& p) {
  return p.native().find('\0') == std::string::npos;
}

Result<void> replace_file(const std::filesystem::path& file, std::string_view contents) {
  if (!path_is_representable(file)) return fail(io_error(file, EINVAL));
  std::mt19937_64 random(std::random_device{}() ^ (std::uint64_t(::getpid()) << 32));
  for (int attempt = 0;; ++attempt) {
    auto temp = temporary_sibling(file, random);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 16) continue;
      return fail(io_error(file, errno));
    }
    int err = write_temporary(fd, contents);
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) {
      ::unlink(temp.c_str());
      return fail(io_error(file, err));
    }
    sync_folder(file.parent_path());
    return {};
  }
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  if (!path_is_representable(file)) return fail(io_error(file, EINVAL));
  Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(io_error(file, errno));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(file, errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace quorvel
