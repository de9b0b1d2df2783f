// Files below folders whose full path passes the system's path limit, made and read by the test
// itself one folder handle at a time (the system refuses such paths whole).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvel::test {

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
    if (make) (void)::mkdirat(fd, part.c_str(), 0777);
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

// Removes a tree of any depth (GNU rm walks by handles).
inline void remove_deep(const std::filesystem::path& top) {
  (void)std::system(("rm -rf '" + top.string() + "'").c_str());
}

}  // namespace quorvel::test
