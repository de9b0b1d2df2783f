// Main-menu name sets, merge filter and text.
#include "plan/main_menu_list.h"

#include "fs/walk.h"
#include "velarro/ascii_case.h"
#include "velarro/main_menu_reader.h"

namespace quorvel {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes past the inserted text, so a replacement that holds `from` is not matched
  // again. "A&B" becomes "A&amp;B", not an endless run.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

NameSet checked_wheel_names(const std::map<std::string, WheelSel>& wheels) {
  NameSet out;
  for (const auto& [name, sel] : wheels)
    if (sel.checked) out.insert(name);
  return out;
}

// Because the output is a set, "Foo" and "FOO" both end up as a single "foo".
NameSet lowercase_name_set(const NameSet& names) {
  NameSet out;
  for (const auto& n : names) out.insert(velarro::ascii_lowercase(n));
  return out;
}

std::vector<std::string> filter_names_in_set(const std::vector<std::string>& list, const NameSet& set) {
  std::vector<std::string> out;
  // Matching is exact, and a name listed twice in `list` is kept twice.
  for (const auto& n : list)
    if (set.contains(n)) out.push_back(n);
  return out;
}

std::string render_main_menu_xml(const std::vector<std::string>& names) {
  std::string out = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<menu>\n";
  // Each name is taken by copy, so the escaping leaves the caller's list unchanged.
  for (std::string name : names) {
    // Ampersand first, so the entities added after it are not escaped again.
    replace_all(name, "&", "&amp;");
    replace_all(name, "<", "&lt;");
    replace_all(name, ">", "&gt;");
    replace_all(name, "\"", "&quot;");
    out += "  <game name=\"" + name + "\"/>\n";
  }
  out += "</menu>\n";
  return out;
}

std::vector<std::string> read_main_menu_or_empty(const std::filesystem::path& file) {
  auto names = velarro::read_main_menu_wheels(file);
  // Here an unreadable file and a file with no wheels give the same result.
  return names ? std::move(*names) : std::vector<std::string>{};
}

std::optional<std::vector<std::string>> read_main_menu_if_readable(const std::filesystem::path& file) {
  // When is_file reports no file there, the result is an empty list rather than none. So only a
  // file that exists but that the reader fails on gives none.
  if (!is_file(file)) return std::vector<std::string>{};
  auto names = velarro::read_main_menu_wheels(file);
  if (!names) return std::nullopt;
  return std::move(*names);
}

}  // namespace quorvel
