// The shared folder texts of a walked tree.
#include "plan/ordered_items.h"

#include <string>

namespace quorvel {
namespace {

std::string folder_text(const std::filesystem::path& folder) {
  std::string text = folder.native();
  // A separator is added so that joining a relative name gives a path: "/x/Media" becomes
  // "/x/Media/". An empty text stays empty, so the name stands alone.
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}

}  // namespace

std::shared_ptr<const PlanItem::Folders> walked_folders(const std::filesystem::path& src,
                                                        const std::filesystem::path& dst) {
  return std::make_shared<const PlanItem::Folders>(PlanItem::Folders{folder_text(src), folder_text(dst)});
}

}  // namespace quorvel
