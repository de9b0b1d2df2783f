// Deep folder chains through openat, mkdirat and unlinkat.
#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvel::test {
namespace fs = std::filesystem;
namespace {

// With O_NOFOLLOW a symbolic link fails to open as a folder, so remove_below unlinks the link
// itself and never walks into its target.
int open_dir_at(int at, const std::string& name) {
  return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// All names are read before anything is unlinked, so readdir never runs over a folder that is
// being changed. Each subfolder is opened relative to this one's handle, so no lookup needs the
// full long path.
void remove_below(int at, const std::string& name) {
  const int fd = open_dir_at(at, name);
  if (fd < 0) {
    ::unlinkat(at, name.c_str(), 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") entries.emplace_back(n, e->d_type == DT_DIR);
  }
  for (const auto& [n, is_dir] : entries) {
    if (is_dir) remove_below(::dirfd(dir), n);
    else ::unlinkat(::dirfd(dir), n.c_str(), 0);
  }
  ::closedir(dir);
  ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

// Opens the folder holding the file at `path`, walking the components one by one.
int open_parent(const fs::path& path) {
  // Each openat is relative to the previous handle, and that handle is closed at once. Only one
  // handle stays open, and no lookup gets more than one component.
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const auto& part : path.parent_path().relative_path()) {
    if (part.empty()) continue;
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

}  // namespace

std::vector<std::string> long_folder_names(std::size_t count, std::size_t length) {
  std::vector<std::string> out;
  // The letter cycles through the alphabet. With count 3 and length 2 the names are "aa", "bb",
  // "cc", and the 27th name starts again at 'a'.
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(length, static_cast<char>('a' + i % 26));
  return out;
}

fs::path write_deep_file(const fs::path& base, const std::vector<std::string>& folders, const std::string& name,
                         std::size_t size) {
  // base is opened by its full path, so it must be short enough for one lookup. Only the folders
  // below it may be deep.
  fs::create_directories(base);
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fs::path full = base;
  for (const auto& folder : folders) {
    ::mkdirat(fd, folder.c_str(), 0755);
    const int next = open_dir_at(fd, folder);
    ::close(fd);
    if (next < 0) throw std::runtime_error("cannot make a deep folder below " + base.string());
    fd = next;
    full /= folder;
  }
  const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(fd);
  if (file < 0) throw std::runtime_error("cannot write a deep file below " + base.string());
  const std::string bytes(size, 'q');
  // A single write call is made, and a short count is thrown as an error rather than retried.
  const bool whole = ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(file);
  if (!whole) throw std::runtime_error("short write below " + base.string());
  return full / name;
}

long long deep_file_size(const fs::path& path) {
  const int parent = open_parent(path);
  if (parent < 0) return -1;
  struct stat st {};
  const int rc = ::fstatat(parent, path.filename().c_str(), &st, 0);
  ::close(parent);
  // -1 stands both for a parent that cannot be reached and for a file that fstatat cannot see.
  return rc == 0 ? static_cast<long long>(st.st_size) : -1;
}

void remove_deep(const fs::path& path) {
  // The parent is opened by its full path, so it must be reachable in one lookup. When it cannot
  // be opened, the call returns without doing anything.
  const int parent = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  remove_below(parent, path.filename().string());
  ::close(parent);
}

}  // namespace quorvel::test
