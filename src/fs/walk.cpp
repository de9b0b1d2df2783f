// Hand-rolled walk, so that one unreadable folder never ends the rest of the walk.
#include "fs/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace fs = std::filesystem;
namespace {

EntryType kind_of(const fs::directory_entry& e, std::error_code& ec) {
  switch (e.symlink_status(ec).type()) {
    case fs::file_type::directory: return EntryType::folder;
    case fs::file_type::symlink: return EntryType::link;
    case fs::file_type::regular: return EntryType::file;
    default: return EntryType::other;
  }
}

// Calls `each(entry, kind)` for every readable entry of `folder`.
template <class F>
void for_each_entry(const fs::path& folder, F&& each) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    EntryType kind = kind_of(*it, kind_ec);
    if (kind_ec) continue;
    each(*it, kind);
  }
}

}  // namespace

std::vector<FolderEntry> list_entries(const fs::path& folder) {
  std::vector<FolderEntry> out;
  for_each_entry(folder, [&](const fs::directory_entry& e, EntryType kind) { out.push_back({e.path(), kind}); });
  return out;
}

void walk_files(const fs::path& root, const std::function<void(const fs::path& rel, std::uint64_t size)>& visit) {
  // POSIX reads relative to each open folder: one lookup of a name rather than of its whole
  // path, which is most of a walk's cost. A folder is entered as soon as it is met, so its
  // entries come right after it, as a recursive walker gives them; a listing that fails ends
  // only itself.
  struct Level {
    DIR* dir;
    fs::path rel;
  };
  std::vector<Level> stack;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // the start may be a link
  if (fd < 0) return;
  if (DIR* d = ::fdopendir(fd)) stack.push_back({d, {}});
  else ::close(fd);
  while (!stack.empty()) {
    Level& top = stack.back();
    errno = 0;
    const dirent* e = ::readdir(top.dir);
    if (!e) {
      ::closedir(top.dir);
      stack.pop_back();
      continue;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const int dfd = ::dirfd(top.dir);
    unsigned char type = e->d_type;
    struct stat st {};
    bool have_stat = false;
    if (type == DT_UNKNOWN || type == DT_REG) {
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (type == DT_UNKNOWN) continue;  // cannot be classified: skipped
      } else {
        have_stat = true;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
    }
    if (type == DT_REG) {
      visit(top.rel / e->d_name, have_stat ? static_cast<std::uint64_t>(st.st_size) : 0);
    } else if (type == DT_DIR) {
      fs::path rel = top.rel / e->d_name;
      int sub = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      if (DIR* d = ::fdopendir(sub)) stack.push_back({d, std::move(rel)});
      else ::close(sub);
    }
  }
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::uint64_t file_length(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace quorvel
