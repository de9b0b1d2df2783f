// The two plan modes, step by step.
#include "plan/copy_plan.h"

#include <algorithm>

#include "fs/name_lookup.h"
#include "fs/walk.h"
#include "plan/main_menu_list.h"
#include "plan/main_menu_media_rules.h"
#include "plan/ordered_items.h"
#include "plan/wheel_name.h"
#include "plan/wheel_plan.h"
#include "platform/text.h"
#include "velarro/ascii_case.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

using velarro::equals_ignore_ascii_case;

constexpr const char* main_menu_folders[] = {"Settings_Android", "Settings_Windows"};

struct Context {
  const ScanResult& scan;
  const Selection& sel;
  const fs::path& root;
  const fs::path& dest;
  // One lookup for the plan: fixed names, wheels' files and the destination's lists are found
  // as a drive that ignores letter case finds them, and land under the names written here.
  const NameLookup& lookup;
  SkippedFolder skip;  // the destination: never walked as a source, wherever it lies
  NameSet checked;
  NameSet lower_checked;
  fs::path source_menu;
  // None when the source's list exists but cannot be read: no list is generated from it.
  std::optional<std::vector<std::string>> source_list;
  // The source root and the destination, shared by the files planned one by one below them.
  std::shared_ptr<const PlanItem::Folders> roots;
  Plan plan;

  void copy_if_file(const fs::path& rel) {
    const auto found = lookup.find(root / rel);
    if (!found) return;
    if (auto kind = followed_kind(*found); kind.kind == Followed::file) {
      if (*found == root / rel) plan.push_back({PlanItem::Copy{roots, rel.native(), kind.size}});
      else plan.push_back({PlanItem::Copy{*found, dest / rel, kind.size}});
    }
  }
  // Walks root/rel, planning each file `keep` accepts by its components below root/rel.
  template <class Keep>
  void copy_tree(const fs::path& rel, Keep keep) {
    const auto found = lookup.find(root / rel);
    if (!found || !is_folder(*found)) return;
    const fs::path& from = *found;
    const auto folders = walked_folders(from, dest / rel);
    std::vector<WalkedFile> files = walked_files(from, skip);
    append_kept_in_order(
        plan, files.size(), 256,
        [&](std::size_t i) {
          LazyComponents parts(files[i].rel);
          return keep(parts);
        },
        [&](std::size_t i) { return PlanItem{PlanItem::Copy{folders, files[i].rel, files[i].size}}; });
  }
  void menu_lists(const std::vector<std::optional<std::string>>& texts) {
    for (std::size_t i = 0; i < 2; ++i) {
      const fs::path folder = dest / main_menu_folders[i];
      if (texts[i]) plan.push_back({PlanItem::Write{folder / "Main Menu.xml", *texts[i]}});
      if (auto kind = followed_kind(source_menu); kind.kind == Followed::file)
        plan.push_back({PlanItem::Copy{source_menu, folder / "Main Menu_ref.xml", kind.size}});
    }
  }
};

void root_settings_files(Context& c) {
  const auto entries = list_folder(c.root);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string lower = velarro::ascii_lowercase(lossy_utf8(entry.name));
    if (!(lower.ends_with(".ini") || lower.ends_with(".xml"))) continue;
    if (auto kind = followed_kind(c.root / entry.name); kind.kind == Followed::file)
      c.plan.push_back({PlanItem::Copy{c.roots, entry.name, kind.size}});
  }
}

bool settings_file_kept(const Context& c, LazyComponents& lazy, bool regenerating) {
  const Components& parts = lazy.get();
  const bool top = parts.size() == 1;
  if (regenerating && top && equals_ignore_ascii_case(parts[0], "main menu.xml")) return false;
  if (!c.sel.options.min_main_menu_media || top) return true;
  if (!equals_ignore_ascii_case(parts[0], "wheel_indexes")) return false;
  const std::string file = velarro::ascii_lowercase(parts.back());
  return std::any_of(c.lower_checked.begin(), c.lower_checked.end(),
                     [&](const std::string& w) { return file == "wheel_index_" + w + ".bin"; });
}

bool database_kept(const Context& c, LazyComponents& lazy) {
  if (!c.sel.options.min_main_menu_media) return true;
  const Components& parts = lazy.get();
  if (equals_ignore_ascii_case(parts[0], "frontend") || equals_ignore_ascii_case(parts[0], "main menu")) return true;
  return std::any_of(c.checked.begin(), c.checked.end(),
                     [&](const std::string& w) { return equals_ignore_ascii_case(parts[0], w); });
}

void full_build(Context& c) {
  const bool trim = c.sel.options.min_main_menu_media;
  // When the source's list cannot be read, the settings folders keep their own lists.
  const bool regenerate = trim && c.source_list.has_value();
  root_settings_files(c);
  for (const auto& name : c.scan.settings_dirs) {
    const bool regenerating = regenerate && (name == "Settings_Android" || name == "Settings_Windows");
    c.copy_tree(name, [&](LazyComponents& parts) { return settings_file_kept(c, parts, regenerating); });
  }
  c.copy_tree("Databases", [&](LazyComponents& parts) { return database_kept(c, parts); });
  if (c.sel.global.frontend_media)
    c.copy_tree(fs::path("Media") / "Frontend",
                [&](LazyComponents& parts) { return !trim || !excluded_from_frontend_min(parts.get()); });
  if (c.sel.global.main_menu_media)
    c.copy_tree(fs::path("Media") / "Main Menu", [&](LazyComponents& parts) {
      return !trim || !excluded_from_main_menu_min(parts.get(), c.lower_checked);
    });
  plan_wheels(c.root, c.dest, c.scan.wheels, c.sel, c.plan, c.lookup, c.skip);
  if (trim) {
    std::optional<std::string> text;
    if (c.source_list) text = render_main_menu_xml(filter_names_in_set(*c.source_list, c.checked));
    c.menu_lists({text, text});
  }
}

void add_wheels(Context& c) {
  std::vector<std::string> plain;
  for (const auto& w : c.checked)
    if (is_plain_wheel_name(w)) plain.push_back(w);

  for (const auto& w : plain) c.copy_if_file(fs::path("Databases") / w / (w + ".xml"));
  for (const auto& folder : c.scan.settings_dirs) {
    if (auto found = c.lookup.find(c.root / folder); !found || !is_folder(*found)) continue;
    for (const auto& w : plain)
      for (const char* ext : {".ini", ".xml"}) c.copy_if_file(fs::path(folder) / (w + ext));
  }
  const fs::path menu_media = fs::path("Media") / "Main Menu";
  if (auto found = c.lookup.find(c.root / menu_media); found && is_folder(*found)) {
    for (const auto& w : plain) {
      c.copy_if_file(menu_media / "Themes" / (w + ".zip"));
      for (const char* ext : {".flv", ".mp4", ".m4v", ".wmv", ".avi"}) c.copy_if_file(menu_media / "Video" / (w + ext));
      c.copy_if_file(menu_media / "Images" / "Wheel" / (w + ".png"));
    }
  }
  plan_wheels(c.root, c.dest, c.scan.wheels, c.sel, c.plan, c.lookup, c.skip);

  std::vector<std::optional<std::string>> texts;
  for (const char* folder : main_menu_folders) {
    const fs::path list = c.dest / folder / "Main Menu.xml";
    auto current = read_main_menu_if_readable(c.lookup.find(list).value_or(list));
    // A list that cannot be read, here or at the source, is left as it is rather than
    // replaced by one that lost its wheels.
    if (!current || !c.source_list) {
      texts.emplace_back();
      continue;
    }
    NameSet keep = c.checked;
    keep.insert(current->begin(), current->end());
    texts.emplace_back(render_main_menu_xml(filter_names_in_set(*c.source_list, keep)));
  }
  c.menu_lists(texts);
}

// Belt and braces: a destination that would leave the destination folder is never planned.
// Every destination is built as the destination joined with names, so a text test suffices.
bool inside(const std::string& dest, const std::string& text) {
  if (!text.starts_with(dest) || text.size() == dest.size()) return false;
  const std::string_view rest = std::string_view(text).substr(dest.size());
  if (!dest.ends_with('/') && rest.front() != '/') return false;
  for (std::size_t at = rest.find(".."); at != std::string_view::npos; at = rest.find("..", at + 1)) {
    const bool starts = at == 0 || rest[at - 1] == '/';
    const bool ends = at + 2 == rest.size() || rest[at + 2] == '/';
    if (starts && ends) return false;
  }
  return true;
}

std::string dst_text(const PlanItem::Copy& item) { return item.dst_text(); }
const std::string& dst_text(const PlanItem::Write& item) { return item.dst.native(); }

}  // namespace

Plan build_plan(const ScanResult& scan, const Selection& selection, const fs::path& destination) {
  NameLookup lookup;
  Context c{scan,     selection, scan.vl_root, destination, lookup, {folder_id(destination), lookup.identity(destination)},
            {},       {},        {},           {},          {},     {}};
  c.roots = walked_folders(c.root, destination);
  c.checked = checked_wheel_names(selection.wheels);
  c.lower_checked = lowercase_name_set(c.checked);
  const fs::path menu = c.root / "Databases" / "Main Menu" / "Main Menu.xml";
  c.source_menu = lookup.find(menu).value_or(menu);
  c.source_list = read_main_menu_if_readable(c.source_menu);
  if (selection.options.add_wheels)
    add_wheels(c);
  else
    full_build(c);
  std::erase_if(c.plan, [&](const PlanItem& item) {
    return std::visit([&](const auto& v) { return !inside(destination.native(), dst_text(v)); }, item.value);
  });
  return std::move(c.plan);
}

}  // namespace quorvel
