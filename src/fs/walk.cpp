// Hand-rolled walk, so that one unreadable folder never ends the rest of the walk. POSIX reads
// relative to each open folder: one lookup of a name rather than of its whole path.
#include "fs/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/concurrent_vector.h>
#include <tbb/task_group.h>

#include <memory>
#include <optional>
#include <string_view>

#include "fs/entry_look.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// An open folder, shared by its own read and the opens of its subfolders (which are made
// relative to it, so that no link above them is ever followed); closed when the last is done.
class OpenFolder {
 public:
  explicit OpenFolder(DIR* dir) : dir_(dir) {}
  ~OpenFolder() { ::closedir(dir_); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  DIR* dir() const { return dir_; }
  int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

// Opens a folder for listing; the folder itself is followed when it is a link.
DIR* open_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return dir;
}

struct Named {
  std::string name;
  unsigned char type;  // as the listing gives it
};

// The names of an open folder in the file system's order; a read that fails ends the list.
std::vector<Named> read_names(DIR* dir) {
  std::vector<Named> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back({std::string(name), e->d_type});
  }
  return names;
}

constexpr std::size_t no_folder = static_cast<std::size_t>(-1);

// One folder's regular files and subfolders in listing order; a subfolder names its own
// listing in the walk's table.
struct Listing {
  struct Entry {
    std::string name;
    std::uint64_t size = 0;
    std::size_t folder = no_folder;  // the subfolder's listing; no_folder for a file
  };
  std::vector<Entry> entries;
};

// Every folder is one task on the pool; a large folder's lengths are read in parallel too.
class ParallelWalk {
 public:
  void read_root(DIR* dir) {
    listings_.emplace_back();
    read(std::make_shared<OpenFolder>(dir), 0);
    tasks_.wait();
  }

  std::vector<WalkedFile> in_walk_order() {
    std::size_t count = 0;
    for (const auto& l : listings_)
      for (const auto& e : l.entries) count += e.folder == no_folder;
    std::vector<WalkedFile> out;
    out.reserve(count);
    struct Frame {
      std::size_t listing, next, prefix;
    };
    std::vector<Frame> stack{{0, 0, 0}};
    std::string prefix;
    while (!stack.empty()) {
      Frame& top = stack.back();
      auto& entries = listings_[top.listing].entries;
      if (top.next == entries.size()) {
        stack.pop_back();
        continue;
      }
      auto& e = entries[top.next++];
      prefix.resize(top.prefix);
      if (e.folder == no_folder) {
        out.push_back({prefix.empty() ? std::move(e.name) : prefix + e.name, e.size});
      } else {
        prefix += e.name;
        prefix += '/';
        stack.push_back({e.folder, 0, prefix.size()});
      }
    }
    return out;
  }

 private:
  void open_and_read(std::shared_ptr<OpenFolder> parent, const std::string& name, std::size_t index) {
    const int fd = ::openat(parent->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    parent.reset();
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    read(std::make_shared<OpenFolder>(dir), index);
  }

  void read(std::shared_ptr<OpenFolder> folder, std::size_t index) {
    std::vector<Named> names = read_names(folder->dir());
    std::vector<EntryLook> judged(names.size());
    const int dfd = folder->fd();
    look_at_each(names.size(), [&](std::size_t i) { judged[i] = look_at_entry(dfd, names[i].name.c_str(), names[i].type); });
    std::vector<Listing::Entry> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Links are neither counted nor entered; other kinds do not count.
      if (judged[i].kind == EntryLook::link || judged[i].kind == EntryLook::other) continue;
      if (judged[i].kind == EntryLook::file) {
        entries.push_back({std::move(names[i].name), judged[i].size});
        continue;
      }
      const std::size_t sub = static_cast<std::size_t>(listings_.emplace_back() - listings_.begin());
      entries.push_back({names[i].name, 0, sub});
      tasks_.run([this, folder, name = std::move(names[i].name), sub] { open_and_read(folder, name, sub); });
    }
    listings_[index].entries = std::move(entries);
  }

  tbb::task_group tasks_;
  tbb::concurrent_vector<Listing> listings_;
};

}  // namespace

std::vector<WalkedFile> walked_files(const fs::path& root) {
  DIR* dir = open_folder(root);  // the start may be a link
  if (!dir) return {};
  ParallelWalk walk;
  walk.read_root(dir);
  return walk.in_walk_order();
}

std::vector<FolderEntry> list_entries(const fs::path& folder) {
  DIR* dir = open_folder(folder);
  if (!dir) return {};
  const OpenFolder open(dir);
  std::vector<Named> names = read_names(dir);
  // Each entry is looked at without following links; one that cannot be is left out.
  std::vector<std::optional<EntryType>> kinds(names.size());
  look_at_each(names.size(), [&](std::size_t i) {
    struct stat st {};
    if (::fstatat(open.fd(), names[i].name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    kinds[i] = S_ISDIR(st.st_mode)   ? EntryType::folder
               : S_ISLNK(st.st_mode) ? EntryType::link
               : S_ISREG(st.st_mode) ? EntryType::file
                                     : EntryType::other;
  });
  std::vector<FolderEntry> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (kinds[i]) out.push_back({folder / names[i].name, *kinds[i]});
  return out;
}

void walk_files(const fs::path& root, const std::function<void(const fs::path& rel, std::uint64_t size)>& visit) {
  for (const auto& f : walked_files(root)) visit(fs::path(f.rel), f.size);
}

FollowedKind followed_kind(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {FollowedKind::folder};
  return {FollowedKind::file, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
}

bool is_folder(const fs::path& p) { return followed_kind(p).type == FollowedKind::folder; }

bool is_file(const fs::path& p) { return followed_kind(p).type == FollowedKind::file; }

std::uint64_t file_length(const fs::path& p) { return followed_kind(p).size; }

}  // namespace quorvel
