// Folder totals for the scan and the listings.
#include "scan/folder_walks.h"

#include "fs/walk.h"

namespace quorvel {
namespace {

class TotalsVisitor : public TreeVisitor {
 public:
  // The default FaultNoting holds no DriveFaults, so a walk made with it skips unreadable folders
  // without noting anything.
  explicit TotalsVisitor(FaultNoting noting = {}) : noting_(noting) {}
  TreeTotals totals;
  void file(std::string_view, std::uint64_t size) override {
    totals.bytes += size;
    ++totals.files;
  }
  void unreadable(int err) override { noting_(err); }

 private:
  FaultNoting noting_;
};

}  // namespace

TreeTotals tree_totals(const std::filesystem::path& dir, DriveFaults* faults) {
  // The visitor keeps a pointer to `dir`. That is valid because the visitor lives only for this
  // call.
  TotalsVisitor v({faults, dir});
  walk_tree(dir, v);
  return v.totals;
}

// No fault noting is possible here: the visitor is built with the default FaultNoting.
TreeTotals tree_totals_at(const FolderHandle& parent, const std::string& name) {
  TotalsVisitor v;
  walk_tree_at(parent, name, v);
  return v.totals;
}

std::uint64_t folder_size(const std::filesystem::path& dir, DriveFaults* faults) {
  return tree_totals(dir, faults).bytes;
}

SubfolderTotals walk_rom_subfolder(const Subfolder& sub) {
  TreeTotals t = tree_totals(sub.path);
  // `bytes` fills filtered_bytes as well, because a ROM walk keeps every file it counts.
  return {sub.name, t.bytes, t.files, t.bytes};
}

SubfolderTotals walk_rom_subfolder_noting(const Subfolder& sub, DriveFaults& faults) {
  TreeTotals t = tree_totals(sub.path, &faults);
  return {sub.name, t.bytes, t.files, t.bytes};
}

}  // namespace quorvel
