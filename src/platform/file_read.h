// Opening and reading the files the program reads (installation files, profiles): opened
// without blocking, refused unless a regular file (links followed), and read within a cap, so
// that a pipe, a device or a huge file in a file's place gives an error instead of a hang.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/fs_error.h"

namespace quorvel {

// An open file descriptor, closed when dropped.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A path holding a NUL byte would reach the system cut short, naming another file.
bool path_is_representable(const std::filesystem::path& p);

// The file opened for reading, or the system error: is_a_directory for a folder,
// invalid_argument for anything else that is not a regular file (pipe, socket, device) or a
// path holding a NUL byte.
[[nodiscard]] std::expected<FileHandle, FsError> open_regular_file(const std::filesystem::path& file);

// Up to `capacity` bytes (0 at the end), or the read error.
[[nodiscard]] std::expected<std::size_t, FsError> read_some(int fd, char* buffer, std::size_t capacity);

// The whole file, or the system error; a file longer than `limit` fails with file_too_large.
[[nodiscard]] std::expected<std::string, FsError> read_whole_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace quorvel
