// Folder totals for the scan and the listings.
#include "scan/folder_walks.h"

#include "fs/walk.h"

namespace quorvel {
namespace {

class TotalsVisitor : public TreeVisitor {
 public:
  TreeTotals totals;
  void file(std::string_view, std::uint64_t size) override {
    totals.bytes += size;
    ++totals.files;
  }
};

}  // namespace

TreeTotals tree_totals(const std::filesystem::path& dir) {
  TotalsVisitor v;
  walk_tree(dir, v);
  return v.totals;
}

TreeTotals tree_totals_at(const FolderHandle& parent, const std::string& name) {
  TotalsVisitor v;
  walk_tree_at(parent, name, v);
  return v.totals;
}

std::uint64_t folder_size(const std::filesystem::path& dir) { return tree_totals(dir).bytes; }

SubfolderTotals walk_rom_subfolder(const Subfolder& sub) {
  TreeTotals t = tree_totals(sub.path);
  return {sub.name, t.bytes, t.files, t.bytes};
}

}  // namespace quorvel
