// Hand-rolled walks, so that one unreadable folder never ends the rest of the walk. Every
// folder is opened relative to its parent's handle: one lookup of a name rather than of its
// whole path, and no limit on the path's length.
#include "fs/walk.h"

#include <tbb/concurrent_vector.h>

#include <memory>

#include "platform/work_pool.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

void walk_open(const FolderHandle& folder, TreeVisitor& visitor) {
  int read_error = 0;
  auto entries = list_open_folder(folder, false, &read_error);
  if (!entries) return visitor.unreadable(entries.error().code.value());
  if (read_error) visitor.unreadable(read_error);
  for (const auto& e : *entries) {
    if (e.error) visitor.unreadable(e.error);
    if (e.kind == EntryKind::file) {
      visitor.file(e.name, e.size);
    } else if (e.kind == EntryKind::folder) {
      auto sub = open_subfolder(folder, e.name);
      if (!sub) {
        visitor.unreadable(sub.error().code.value());
        continue;
      }
      visitor.enter(e.name);
      walk_open(*sub, visitor);
      visitor.leave();
    }
  }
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

// Every folder is one task on the pool. An open folder is shared by its own read and the opens
// of its subfolders, and closed when the last of them is done.
// The skipped folder's path relative to the walk's start, when it lies at or below it.
std::optional<std::string> relative_text(const fs::path& folder, const fs::path& root) {
  if (folder.empty()) return std::nullopt;
  const fs::path f = folder.lexically_normal(), r = root.lexically_normal();
  auto fi = f.begin();
  for (const auto& part : r) {
    if (part.empty()) continue;
    while (fi != f.end() && fi->empty()) ++fi;
    if (fi == f.end() || *fi != part) return std::nullopt;
    ++fi;
  }
  std::string rel;
  for (; fi != f.end(); ++fi) {
    if (fi->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += fi->native();
  }
  return rel;
}

class ParallelWalk {
 public:
  ParallelWalk(const SkippedFolder& skip, const fs::path& root)
      : skip_id_(skip.id), skip_rel_(relative_text(skip.identity, root)) {}

  void read_root(FolderHandle root) {
    listings_.emplace_back();
    const std::string rel;
    if (skipped(root, rel)) return;
    read(std::make_shared<FolderHandle>(std::move(root)), 0, on_way(rel) ? std::optional(rel) : std::nullopt);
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
  // Only the folders on the way down to the skipped one carry their relative path.
  bool on_way(const std::string& rel) const {
    if (!skip_rel_) return false;
    return rel.empty() || *skip_rel_ == rel || (skip_rel_->starts_with(rel) && (*skip_rel_)[rel.size()] == '/');
  }
  bool skipped(const FolderHandle& folder, const std::optional<std::string>& rel) const {
    if (rel && skip_rel_ && *rel == *skip_rel_) return true;
    return skip_id_ && folder_id(folder) == skip_id_;
  }

  void open_and_read(std::shared_ptr<FolderHandle> parent, const std::string& name, std::size_t index,
                     std::optional<std::string> rel) {
    auto sub = open_subfolder(*parent, name);
    parent.reset();
    if (!sub || skipped(*sub, rel)) return;
    read(std::make_shared<FolderHandle>(std::move(*sub)), index, std::move(rel));
  }

  void read(std::shared_ptr<FolderHandle> folder, std::size_t index, const std::optional<std::string>& rel) {
    auto listed = list_open_folder(*folder);
    if (!listed) return;
    std::vector<Listing::Entry> entries;
    entries.reserve(listed->size());
    for (auto& e : *listed) {
      // Links are neither counted nor entered; other kinds do not count.
      if (e.kind == EntryKind::file) {
        entries.push_back({std::move(e.name), e.size});
      } else if (e.kind == EntryKind::folder) {
        const std::size_t sub = static_cast<std::size_t>(listings_.emplace_back() - listings_.begin());
        entries.push_back({e.name, 0, sub});
        std::optional<std::string> sub_rel;
        if (rel) {
          std::string r = rel->empty() ? e.name : *rel + '/' + e.name;
          if (on_way(r)) sub_rel = std::move(r);
        }
        tasks_.run([this, folder, name = std::move(e.name), sub, sub_rel = std::move(sub_rel)] {
          open_and_read(folder, name, sub, sub_rel);
        });
      }
    }
    listings_[index].entries = std::move(entries);
  }

  std::optional<FolderId> skip_id_;
  std::optional<std::string> skip_rel_;
  TaskGroup tasks_;
  tbb::concurrent_vector<Listing> listings_;
};

}  // namespace

void walk_tree(const fs::path& root, TreeVisitor& visitor) {
  auto folder = open_folder(root);  // the start may be a link
  if (folder) walk_open(*folder, visitor);
  else visitor.unreadable(folder.error().code.value());
}

void walk_tree_at(const FolderHandle& parent, const std::string& name, TreeVisitor& visitor) {
  auto folder = open_subfolder_followed(parent, name);
  if (folder) walk_open(*folder, visitor);
  else visitor.unreadable(folder.error().code.value());
}

std::vector<WalkedFile> walked_files(const fs::path& root, const SkippedFolder& skip) {
  auto folder = open_folder(root);  // the start may be a link
  if (!folder) return {};
  ParallelWalk walk(skip, root);
  walk.read_root(std::move(*folder));
  return walk.in_walk_order();
}

void walk_files(const fs::path& root, const std::function<void(const fs::path& rel, std::uint64_t size)>& visit) {
  for (const auto& f : walked_files(root)) visit(fs::path(f.rel), f.size);
}

}  // namespace quorvel
