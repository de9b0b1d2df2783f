// Per-wheel media and ROM items.
#include "plan/wheel_plan.h"

#include <algorithm>
#include <iterator>
#include <set>


#include "fs/walk.h"
#include "plan/main_menu_media_rules.h"
#include "plan/ordered_items.h"
#include "plan/wheel_name.h"
#include "platform/memory_return.h"
#include "platform/text.h"
#include "platform/work_pool.h"
#include "velarro/ascii_case.h"
#include "velarro/min_media_rules.h"
#include "velarro/rom_folder_key.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

using velarro::equals_ignore_ascii_case;

constexpr std::size_t large_listing = 1 << 16;

// The file-stem rule of ROM entries: before the last ".", the whole name when there is none,
// when the only "." leads, or for "..".
std::string rom_file_stem(const std::string& name) {
  if (name == "..") return name;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string folder_key_at(const WheelScan& wheel, std::size_t i, const PathLookup& lookup) {
  return i < wheel.rom_folder_keys.size() ? wheel.rom_folder_keys[i]
                                          : velarro::rom_folder_key(wheel.rom_paths[i], lookup);
}

struct RomStems {
  std::set<std::string> stems;
  bool any_selected = false;
};

// Whether `folder` (a ROM folder, given as its identity) is the destination itself, which is
// never read as a source.
bool is_skipped(const fs::path& folder, const SkippedFolder& skip) {
  if (!skip.identity.empty() && folder.lexically_normal() == skip.identity.lexically_normal()) return true;
  return skip.id && folder_id(folder) == skip.id;
}

RomStems rom_stems(const WheelScan& wheel, const Selection& sel, const SkippedFolder& skip, const PathLookup& lookup) {
  RomStems out;
  for (std::size_t i = 0; i < wheel.rom_paths.size(); ++i) {
    const std::string key = folder_key_at(wheel, i, lookup);
    if (is_skipped(wheel.rom_paths[i], skip)) continue;
    const auto entries = list_folder(wheel.rom_paths[i]);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      const std::string name = lossy_utf8(entry.name);
      if (!is_rom_entry_selected(sel, key, name)) continue;
      out.any_selected = true;
      out.stems.insert(velarro::ascii_lowercase(entry.kind == EntryKind::folder ? name : rom_file_stem(name)));
    }
  }
  return out;
}

// The row of the only-media-with-ROMs table a media file falls in: the tested component and
// its extensions; none when the file is not a per-game file.
struct FilterRow {
  const std::string* tested;
  const std::vector<std::string_view>* extensions;
};

std::optional<FilterRow> filter_row(const Components& c) {
  if (c.size() == 3 && equals_ignore_ascii_case(c[0], "images")) {
    const std::string lower = velarro::ascii_lowercase(c[1]);
    bool artwork_digits = lower.size() > 7 && lower.starts_with("artwork") &&
                          lower.find_first_not_of("0123456789", 7) == std::string::npos;
    if (lower == "wheel" || artwork_digits) return FilterRow{&c[2], &image_extensions};
  }
  if (c.size() == 2 && equals_ignore_ascii_case(c[0], "video")) return FilterRow{&c[1], &video_extensions};
  if (c.size() == 2 && equals_ignore_ascii_case(c[0], "themes")) return FilterRow{&c[1], &theme_extensions};
  return std::nullopt;
}

bool media_file_kept(std::string_view rel, const WheelSel& wsel, const Selection& sel,
                     const velarro::ArtworkSet& artwork, const RomStems* rom_filter) {
  LazyComponents parts(rel);
  bool overridden = false;
  if (!wsel.media_overrides.empty()) {
    const Components& c = parts.get();
    auto it = c.empty() ? wsel.media_overrides.end() : wsel.media_overrides.find(c[0]);
    if (it != wsel.media_overrides.end()) {
      if (!it->second) return false;
      overridden = true;
    }
  }
  if (!overridden && sel.options.min_wheel_media &&
      velarro::excluded_from_min(std::span<const std::string>(parts.get()), artwork))
    return false;
  if (!rom_filter) return true;
  auto row = filter_row(parts.get());
  if (!row) return true;
  auto stem = match_stem_by_extension(*row->tested, *row->extensions);
  return !stem || rom_filter->stems.contains(*stem);
}

void plan_media(const fs::path& source_root, const fs::path& destination, const WheelScan& wheel,
                const WheelSel& wsel, const Selection& sel, const RomStems& roms, Plan& plan,
                const SkippedFolder& skip, const PathLookup& lookup) {
  const auto media = lookup.find(source_root / "Media" / wheel.name);
  if (!media || !is_folder(*media)) return;
  const velarro::ArtworkSet artwork(wheel.artwork_refs.begin(), wheel.artwork_refs.end());
  const RomStems* rom_filter = sel.options.only_media_with_roms && roms.any_selected ? &roms : nullptr;
  const auto folders = walked_folders(*media, destination / "Media" / wheel.name);
  std::vector<WalkedFile> files = walked_files(*media, skip);
  append_kept_in_order(
      plan, files.size(), 256,
      [&](std::size_t i) { return media_file_kept(files[i].rel, wsel, sel, artwork, rom_filter); },
      [&](std::size_t i) { return PlanItem{PlanItem::Copy{folders, files[i].rel, files[i].size}}; });
}

void plan_rom_folder(const fs::path& folder, const std::string& key, const fs::path& dst_root, const Selection& sel,
                     Plan& plan, const SkippedFolder& skip) {
  if (is_skipped(folder, skip)) return;
  auto handle = open_folder(folder);
  if (!handle || (skip.id && folder_id(*handle) == skip.id)) return;
  auto listed = list_open_folder(*handle);
  if (!listed) return;
  // The pieces the listing was gathered in, freed as it returned, stay in this thread's heap
  // while the plan grows in new memory; a large folder's go back to the system first.
  if (listed->size() >= large_listing) return_freed_memory();
  // The chosen entries stay in the listing, whose names are then copied into the plan.
  std::vector<DirEntry>& chosen = *listed;
  std::erase_if(chosen, [&](const DirEntry& entry) { return !is_rom_entry_selected(sel, key, lossy_utf8(entry.name)); });
  const auto folders = walked_folders(folder, dst_root);
  // A plain file's length is the listing's. Anything else, and an empty length (which is also
  // what an entry gone since the listing shows), is looked at again, judged with links
  // followed: a link to a folder is copied as the folder. Those looks are spread over the pool
  // in a few dozen runs, since an entry may be a whole folder of files.
  std::vector<std::size_t> looked;
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i].kind != EntryKind::file || chosen[i].size == 0) looked.push_back(i);
  std::vector<Plan> found(looked.size());
  const std::size_t grain = std::max<std::size_t>(1, looked.size() / 64);
  parallel_for_runs(looked.size(), grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j != end; ++j) {
      const DirEntry& entry = chosen[looked[j]];
      switch (const auto kind = followed_kind_at(*handle, entry.name); kind.kind) {
        case Followed::folder: {
          const fs::path path = folder / entry.name;
          const auto below = walked_folders(path, dst_root / entry.name);
          for (const WalkedFile& f : walked_files(path, skip))
            found[j].push_back({PlanItem::Copy{below, f.rel, f.size}});
          break;
        }
        case Followed::file:
          found[j].push_back({PlanItem::Copy{folders, entry.name, kind.size}});
          break;
        case Followed::absent:
          break;
      }
    }
  });
  reserve_more(plan, chosen.size());
  for (std::size_t i = 0, j = 0; i < chosen.size(); ++i) {
    if (j < looked.size() && looked[j] == i) {
      std::move(found[j].begin(), found[j].end(), std::back_inserter(plan));
      ++j;
    } else {
      plan.push_back({PlanItem::Copy{folders, chosen[i].name, chosen[i].size}});
    }
  }
}

}  // namespace

std::optional<std::string> match_stem_by_extension(std::string_view name, const std::vector<std::string_view>& extensions) {
  const std::string lower = velarro::ascii_lowercase(name);
  const auto dot = lower.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string_view ext = std::string_view(lower).substr(dot + 1);
  bool listed = false;
  for (auto e : extensions) listed |= ext == e;
  if (!listed) return std::nullopt;
  std::string stem = lower.substr(0, dot);
  if (stem == "default") return std::nullopt;
  return stem;
}

fs::path rom_destination_root(const fs::path& folder, const fs::path& source_root, const fs::path& destination,
                              const std::string& wheel) {
  // Judged on the lexically normal form, so that ".." in a folder's path can neither pass for
  // "inside" nor lead a destination out of its folder.
  const fs::path normal = folder.lexically_normal();
  auto f = normal.begin();
  bool inside = true;
  for (const auto& part : source_root.lexically_normal()) {
    if (part.empty()) continue;
    if (f == normal.end() || *f != part) {
      inside = false;
      break;
    }
    ++f;
  }
  if (inside) {
    fs::path rel;
    for (; f != normal.end(); ++f)
      if (!f->empty()) rel /= *f;
    if (rel.empty()) return destination;
    if (*rel.begin() != "..") return destination / rel;
  }
  // The last component; "roms" for a drive root (or a path that ends climbing).
  fs::path last;
  for (const auto& part : normal.relative_path())
    if (!part.empty()) last = part;
  if (last.empty() || last == "." || last == "..") last = "roms";
  return destination / "ROMs" / wheel / last;
}

void plan_wheels(const fs::path& source_root, const fs::path& destination, const std::vector<WheelScan>& wheels,
                 const Selection& sel, Plan& plan, const PathLookup& lookup, const SkippedFolder& skip) {
  std::set<std::string> planned_keys;
  for (const auto& wheel : wheels) {
    auto wsel = sel.wheels.find(wheel.name);
    if (wsel == sel.wheels.end() || !wsel->second.checked) continue;
    if (!is_plain_wheel_name(wheel.name)) continue;

    // The ROM names are only read for the media filter that needs them.
    const RomStems roms = sel.options.only_media_with_roms ? rom_stems(wheel, sel, skip, lookup) : RomStems{};
    plan_media(source_root, destination, wheel, wsel->second, sel, roms, plan, skip, lookup);
    for (std::size_t i = 0; i < wheel.rom_paths.size(); ++i) {
      const std::string key = folder_key_at(wheel, i, lookup);
      if (!planned_keys.insert(key).second) continue;
      const fs::path& folder = wheel.rom_paths[i];
      plan_rom_folder(folder, key, rom_destination_root(folder, source_root, destination, wheel.name), sel, plan, skip);
    }
  }
}

}  // namespace quorvel
