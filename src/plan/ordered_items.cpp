// Joining a walked file's relative text onto a folder.
#include "plan/ordered_items.h"

#include <string>

namespace quorvel {

std::filesystem::path join_rel(const std::filesystem::path& base, std::string_view rel) {
  // As the path operator joins a relative path: a separator unless the base is empty or ends
  // in one.
  std::string text;
  text.reserve(base.native().size() + 1 + rel.size());
  text = base.native();
  if (!text.empty() && text.back() != '/') text += '/';
  text += rel;
  return std::filesystem::path(std::move(text));
}

}  // namespace quorvel
