// The minimal wheel-media predicate: compares names in place, without allocating.
#include "velarro/min_media_rules.h"

#include <array>

#include "velarro/ascii_case.h"

namespace quorvel::velarro {
namespace {

constexpr std::array<std::string_view, 10> kCategories = {"video",   "sound",     "genre",     "themes",
                                                          "images",  "videos",    "pointer",   "special a",
                                                          "special b", "backgrounds"};
constexpr std::array<std::string_view, 4> kImageFoldersKept = {"Letters", "Other", "Special", "Wheel"};

// Both public overloads use this template; each component is viewed as a string_view, so nothing
// is copied.
template <class Component>
bool excluded(std::span<const Component> c, const ArtworkSet& artwork) {
  const std::size_t n = c.size();
  // An empty path is never excluded.
  if (n == 0) return false;
  const std::string_view c0 = c[0];
  // For video and videos, the folder itself and its direct entries are kept. At depth three, only
  // entries inside "override transitions" are kept, so ["Video","Override Transitions","a.mp4"]
  // stays and ["Video","x","a.mp4"] goes. Anything deeper is always excluded.
  if (equals_ignore_ascii_case(c0, "video") || equals_ignore_ascii_case(c0, "videos")) {
    if (n <= 2) return false;
    if (n == 3) return !equals_ignore_ascii_case(c[1], "override transitions");
    return true;
  }
  if (equals_ignore_ascii_case(c0, "images")) {
    if (n == 1) return false;
    const std::string_view c1 = c[1];
    // A kept image folder keeps everything below it, at any depth.
    if (contains_ignore_case(kImageFoldersKept, c1)) return false;
    auto slot = artwork_number(c1);
    // Any other image subfolder, and all below it, stays only when artwork_number gives a slot
    // from 1 to 4 that the artwork set holds.
    return !(slot && *slot >= 1 && *slot <= 4 && artwork.contains(*slot));
  }
  // Only the themes folder and its direct entries are kept.
  if (equals_ignore_ascii_case(c0, "themes")) return n >= 3;
  // Any other known category is kept with everything below it. An unknown first component, such as
  // a file lying directly in the media folder, is excluded.
  return !is_known_media_category(c0);
}

}  // namespace

bool excluded_from_min(std::span<const std::string> components, const ArtworkSet& artwork) {
  return excluded(components, artwork);
}

bool excluded_from_min(std::span<const std::string_view> components, const ArtworkSet& artwork) {
  return excluded(components, artwork);
}

bool is_known_media_category(std::string_view name) { return contains_ignore_case(kCategories, name); }

// A linear, ASCII case-insensitive scan; an empty list gives false.
bool contains_ignore_case(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view n : names)
    if (equals_ignore_ascii_case(n, name)) return true;
  return false;
}

}  // namespace quorvel::velarro
