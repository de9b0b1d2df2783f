// The two trimming predicates of the front-end's media.
#include "plan/main_menu_media_rules.h"

#include <span>

#include "velarro/ascii_case.h"
#include "velarro/min_media_rules.h"

namespace quorvel {
namespace {

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  // The span views the initializer list's own array, which lives until the call returns.
  return velarro::contains_ignore_case(std::span<const std::string_view>(names.begin(), names.size()), name);
}

// A file of a selected wheel: the right kind by extension, named after the wheel.
bool wheel_file(std::string_view name, const std::vector<std::string_view>& extensions, const NameSet& wheels) {
  // The stem is lowercased, so `wheels` must already hold lowercase names for any match. For
  // example, "Foo.MP4" matches "foo".
  return has_extension_in(name, extensions) && wheels.contains(lower_file_stem(name));
}

}  // namespace

std::string lower_file_stem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return velarro::ascii_lowercase(name);
  return velarro::ascii_lowercase(name.substr(0, dot));
}

bool has_extension_in(std::string_view name, const std::vector<std::string_view>& extensions) {
  const std::string lower = velarro::ascii_lowercase(name);
  for (auto ext : extensions) {
    // Appended rather than "." + text, on which GCC 12 warns of an overlap that cannot happen.
    std::string dotted = ".";
    dotted += velarro::ascii_lowercase(ext);
    // Only a whole ".ext" suffix counts: "clip.mp4" matches "mp4", but "clipmp4" does not.
    if (lower.ends_with(dotted)) return true;
  }
  return false;
}

bool excluded_from_frontend_min(const Components& c) {
  const std::size_t n = c.size();
  // An empty path is left out, since there is no component to judge.
  if (n == 0) return true;
  if (velarro::equals_ignore_ascii_case(c[0], "video")) {
    // Directly under Video, only the start-up clips stay: Video/intro.mp4 is kept and
    // Video/other.mp4 is dropped. One level deeper, only files in a transitions folder stay.
    if (n == 2) return !one_of(c[1], {"intro.flv", "intro.mp4", "no video.flv", "no video.mp4"});
    if (n == 3) return !velarro::equals_ignore_ascii_case(c[1], "transitions");
    return true;
  }
  // Sounds and Images keep only files at their top level (two components), and deeper files are
  // dropped.
  if (one_of(c[0], {"sounds", "images"})) return n > 2;
  return true;
}

bool excluded_from_main_menu_min(const Components& c, const NameSet& wheels) {
  const std::size_t n = c.size();
  if (n == 0) return true;
  // Everything under Sound is kept, at any depth.
  if (velarro::equals_ignore_ascii_case(c[0], "sound")) return false;
  if (velarro::equals_ignore_ascii_case(c[0], "video")) {
    const bool transitions = n >= 2 && velarro::equals_ignore_ascii_case(c[1], "override transitions");
    if (n == 3) return !transitions;
    // Video/<wheel>.<video ext> stays for a selected wheel. A file named "override transitions" at
    // that level is dropped.
    if (n == 2) return transitions || !wheel_file(c[1], video_extensions, wheels);
    return true;
  }
  if (velarro::equals_ignore_ascii_case(c[0], "images")) {
    if (n == 1) return false;
    if ((n == 2 || n == 3) && one_of(c[1], {"Letters", "Other", "Special"})) return false;
    // For example, Images/Wheel/Foo.png is kept when "foo" is selected.
    if (n == 3 && velarro::equals_ignore_ascii_case(c[1], "wheel")) return !wheel_file(c[2], image_extensions, wheels);
    return true;
  }
  if (velarro::equals_ignore_ascii_case(c[0], "themes")) return !(n == 2 && wheel_file(c[1], theme_extensions, wheels));
  return true;
}

}  // namespace quorvel
