// Directory reads by the walk conventions: entry kinds from the listing itself (links never
// followed to classify), only regular files carry sizes, unreadable entries skipped.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvel {

enum class EntryKind { File, Folder, Link, Other };

struct ListedEntry {
  std::string name;  // the name's bytes as the file system gave them
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;  // regular files only; 0 when it cannot be had
};

// One level of `dir` (the folder itself is followed when it is a link), in the file system's
// order. None when the folder cannot be opened.
std::optional<std::vector<ListedEntry>> read_folder_entries(const std::filesystem::path& dir);

// The same read for callers that must not give a partial answer: an open failure or an entry
// that cannot be read is the system error.
std::expected<std::vector<ListedEntry>, std::error_code> read_folder_entries_strict(const std::filesystem::path& dir);

// Whether listing `dir` (followed) yields at least one entry; false when it cannot be listed.
bool folder_has_entry(const std::filesystem::path& dir);

// Receives what a recursive walk meets, depth first; names are raw bytes.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  virtual void file(std::string_view name, std::uint64_t size) = 0;
  virtual void enter(std::string_view name) {}
  virtual void leave() {}
};

// Walks everything below `dir` (the start is followed when it is a link; links below it are
// neither counted nor entered). Folders that cannot be opened contribute nothing. Only one
// folder handle is open at a time.
void walk_tree(const std::filesystem::path& dir, TreeVisitor& visitor);

}  // namespace quorvel
