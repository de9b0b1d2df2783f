// Copy items from whole paths, and the component texts of a relative path.
#include "plan/plan_item.h"

#include "platform/text.h"

namespace quorvel {

PlanItem::Copy::Copy(const std::filesystem::path& src, const std::filesystem::path& dst, std::uint64_t size)
    : size(size) {
  const std::string& s = src.native();
  const std::string& d = dst.native();
  const auto s_cut = s.rfind('/') + 1;  // 0 when there is no separator
  const auto d_cut = d.rfind('/') + 1;
  const std::string_view name = std::string_view(s).substr(s_cut);
  if (!name.empty() && name == std::string_view(d).substr(d_cut)) {
    folders_ = std::make_shared<const Folders>(Folders{s.substr(0, s_cut), d.substr(0, d_cut)});
    rel_ = CompactText(name);
  } else {
    folders_ = std::make_shared<const Folders>(Folders{s, d});
  }
}

std::vector<std::string> path_components(const std::filesystem::path& rel) {
  std::vector<std::string> out;
  for (const auto& part : rel) {
    if (part.empty()) continue;  // the empty element a trailing separator leaves
    out.push_back(lossy_utf8(part.native()));
  }
  return out;
}

}  // namespace quorvel
