// Hand-rolled walk, so that one unreadable folder never ends the rest of the walk.
#include "fs/walk.h"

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
  // A stack of open listings: a folder is entered as soon as it is met, so its entries come
  // right after it, as a recursive walker gives them. A listing that fails ends only itself.
  struct Level {
    fs::directory_iterator it;
    fs::path rel;
  };
  std::vector<Level> stack;
  std::error_code ec;
  stack.push_back({fs::directory_iterator(root, ec), {}});
  if (ec) return;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry entry = *top.it;
    fs::path rel = top.rel / entry.path().filename();
    top.it.increment(ec);
    if (ec) top.it = fs::directory_iterator();  // this folder cannot be read further
    std::error_code kind_ec;
    EntryType kind = kind_of(entry, kind_ec);
    if (kind_ec) continue;
    if (kind == EntryType::file) {
      std::error_code size_ec;
      auto size = entry.file_size(size_ec);
      visit(rel, size_ec ? 0 : static_cast<std::uint64_t>(size));
    } else if (kind == EntryType::folder) {
      fs::directory_iterator sub(entry.path(), ec);
      if (!ec) stack.push_back({std::move(sub), std::move(rel)});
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
