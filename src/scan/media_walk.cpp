// Media subfolder walks: one components list per walk, grown and shrunk as the walk goes.
#include "scan/media_walk.h"

#include <string>

#include "fs/walk.h"
#include "platform/text.h"
#include "velarro/min_media_rules.h"

namespace quorvel {
namespace {

// Holds the path from the media folder down to the entry being visited, with the subfolder's name
// first, so each file is judged by the minimal rules on its whole path below the media folder.
class MediaVisitor : public TreeVisitor {
 public:
  MediaVisitor(const std::string& top, const velarro::ArtworkSet& artwork, FaultNoting noting)
      : artwork_(artwork), noting_(noting) {
    // Seeding with the subfolder's name makes it the first component; enter and leave then keep
    // the list balanced for every folder the walk descends into.
    components_.push_back(top);
  }
  void file(std::string_view name, std::uint64_t size) override {
    totals.bytes += size;
    ++totals.files;
    // The file's own name is pushed only while it is judged and popped right after, so the list
    // again ends at the folder being walked.
    components_.push_back(lossy_utf8(name));
    if (!velarro::excluded_from_min(components_, artwork_)) totals.filtered_bytes += size;
    components_.pop_back();
  }
  void enter(std::string_view name) override { components_.push_back(lossy_utf8(name)); }
  void leave() override { components_.pop_back(); }
  void unreadable(int err) override { noting_(err); }

  SubfolderTotals totals;

 private:
  const velarro::ArtworkSet& artwork_;
  FaultNoting noting_;
  std::vector<std::string> components_;
};

}  // namespace

// The totals' name is set only after the walk, from the subfolder; any fault the walk meets is
// noted against the subfolder's path.
SubfolderTotals walk_media_subfolder(const Subfolder& sub, const velarro::ArtworkSet& artwork, DriveFaults* faults) {
  MediaVisitor v(sub.name, artwork, {faults, sub.path});
  walk_tree(sub.path, v);
  v.totals.name = sub.name;
  return v.totals;
}

}  // namespace quorvel
