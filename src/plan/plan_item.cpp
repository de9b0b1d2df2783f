// Component texts of a relative path.
#include "plan/plan_item.h"

#include "platform/text.h"

namespace quorvel {

std::vector<std::string> path_components(const std::filesystem::path& rel) {
  std::vector<std::string> out;
  for (const auto& part : rel) {
    if (part.empty()) continue;  // the empty element a trailing separator leaves
    out.push_back(lossy_utf8(part.native()));
  }
  return out;
}

}  // namespace quorvel
