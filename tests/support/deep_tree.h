// Files below folder chains whose full path is longer than the system takes in one lookup:
// made, read and removed relative to folder handles, as std::filesystem cannot.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ignore_error.h"

namespace quorvel::test {

// `count` folder names of `length` characters each ("a…a", "b…b", ...).
std::vector<std::string> long_folder_names(std::size_t count, std::size_t length);

// Writes base/<folders...>/<name> with `size` filler bytes, making the folders on the way.
// Returns the file's full path as text.
std::filesystem::path write_deep_file(const std::filesystem::path& base, const std::vector<std::string>& folders,
                                      const std::string& name, std::size_t size);

// The length of the file at `path` (any length), or -1 when it cannot be read.
long long deep_file_size(const std::filesystem::path& path);

// `base`/ then `depth` folders of `name_length` letters each (a different letter per level).
inline std::filesystem::path deep_folder(const std::filesystem::path& base, int depth = 20, int name_length = 243) {
  std::filesystem::path p = base;
  for (int i = 0; i < depth; ++i) p /= std::string(static_cast<std::size_t>(name_length), static_cast<char>('a' + i % 26));
  return p;
}

// Opens (making with `make`) every folder of `folder` in turn; -1 when one fails.
inline int open_deep(const std::filesystem::path& folder, bool make) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const auto& part : folder.relative_path()) {
    if (make) ignore_error(::mkdirat(fd, part.c_str(), 0777), "a folder that is there already is opened next");
    int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

inline bool write_deep(const std::filesystem::path& file, const std::string& data) {
  int dir = open_deep(file.parent_path(), true);
  if (dir < 0) return false;
  int fd = ::openat(dir, file.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) return false;
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && ok;
}

// The file's contents, or "<unreadable>".
inline std::string read_deep(const std::filesystem::path& file) {
  int dir = open_deep(file.parent_path(), false);
  if (dir < 0) return "<unreadable>";
  int fd = ::openat(dir, file.filename().c_str(), O_RDONLY | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return "<unreadable>";
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Removes `path` and everything below it, however deep; quiet when it is absent.
void remove_deep(const std::filesystem::path& path);

// Removes its folder with remove_deep when it goes, before a TempDir (which cannot) tries.
class DeepTreeGuard {
 public:
  explicit DeepTreeGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~DeepTreeGuard() { remove_deep(path_); }
  DeepTreeGuard(const DeepTreeGuard&) = delete;
  DeepTreeGuard& operator=(const DeepTreeGuard&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel::test
