// The selection sizes (cmd_compute_selection_sizes): computed on the window's thread after every change of the
// selection, so it works on the kept scan's in-memory indexes alone and copies as little as it
// can (claims and names are views into the cache).
#include "commands/selection_sizes.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/json_text.h"
#include "scan/rom_stems.h"

namespace quorvel {
namespace {

std::uint64_t media_bytes(const Selection& sel, const WheelSel& wheel, const WheelIndex& index) {
  const ByteMap& entries = sel.options.min_wheel_media ? index.media_min : index.media_full;
  std::uint64_t sum = 0;
  for (const auto& [name, bytes] : entries) {
    auto sw = wheel.media_overrides.find(name);
    if (sw != wheel.media_overrides.end() && !sw->second) continue;
    sum += bytes;
  }
  return sum;
}

// Calls f(name, bytes, is_dir) for every entry of the folder that the selection keeps: with no
// record all of them, otherwise an entry's own switch, else the folder's default. Entries and
// switches are both in byte order, so one pass over each finds every switch.
template <class F>
void for_each_selected(const RomRootIndex& root, const RomFolderSel* rec, F&& f) {
  auto pass = [&](const FlatByteMap& entries, bool is_dir) {
    if (!rec) {
      for (const auto& [name, bytes] : entries) f(name, bytes, is_dir);
      return;
    }
    auto sw = rec->overrides.begin();
    const auto end = rec->overrides.end();
    for (const auto& [name, bytes] : entries) {
      int order = 1;
      while (sw != end && (order = sw->first.compare(name)) < 0) ++sw;
      bool on = (sw != end && order == 0) ? sw->second : rec->default_on;
      if (on) f(name, bytes, is_dir);
    }
  };
  pass(root.files, false);
  pass(root.dirs, true);
}

// Which per-game media stems of one wheel a selected ROM entry bears. A wheel has few media
// stems and many ROM entries, so each entry's stem is looked up among the media stems instead
// of gathering a set of all ROM stems.
class StemMatcher {
 public:
  void reset(const ByteMap& by_stem) {
    stems_.clear();
    for (const auto& [stem, bytes] : by_stem) stems_.push_back(stem);
    hit_.assign(stems_.size(), 0);
  }
  // The matches that the scan worked out for a folder whose entries are all selected.
  void merge(const std::vector<bool>& hits) {
    for (std::size_t i = 0; i < hit_.size() && i < hits.size(); ++i)
      if (hits[i]) hit_[i] = 1;
  }
  void offer(std::string_view name, bool is_dir) {
    rom_entry_stem_into(buffer_, name, is_dir);
    auto it = std::lower_bound(stems_.begin(), stems_.end(), std::string_view(buffer_));
    if (it != stems_.end() && *it == buffer_) hit_[static_cast<std::size_t>(it - stems_.begin())] = 1;
  }
  // Takes off the bytes of every stem but "default" that no selected ROM entry bears, never
  // going below 0.
  std::uint64_t reduce(std::uint64_t media, const ByteMap& by_stem) const {
    std::size_t i = 0;
    for (const auto& [stem, bytes] : by_stem) {
      bool keep = hit_[i++] || stem == "default";
      if (!keep) media = bytes > media ? 0 : media - bytes;
    }
    return media;
  }

 private:
  std::vector<std::string_view> stems_;  // in the map's byte order
  std::vector<char> hit_;
  std::string buffer_;
};

// The ROM side of the computation; the claims are shared by all wheels.
struct RomPass {
  const Selection& sel;
  const ScanCache& cache;
  std::map<std::string_view, const std::string*> claims;  // folder key -> claiming wheel

  // Returns whether any ROM entry of the wheel is selected (told only when `stems` is given).
  bool size_wheel(const std::string& wheel, const WheelIndex& index, WheelSizes& out, StemMatcher* stems) {
    bool any_selected = false;
    const auto& keys = index.rom_folder_keys;
    for (auto k = keys.begin(); k != keys.end(); ++k) {
      const std::string& key = *k;
      // A folder that the wheel lists twice is the same files: it counts once for the wheel.
      if (std::find(keys.begin(), k, key) != k) continue;
      auto root = cache.rom_roots.find(key);
      if (root == cache.rom_roots.end()) continue;

      auto rec_it = sel.rom_folder_sel.find(key);
      const RomFolderSel* rec = rec_it == sel.rom_folder_sel.end() ? nullptr : &rec_it->second;
      std::uint64_t selected = 0;
      std::size_t position = static_cast<std::size_t>(k - keys.begin());
      bool known_hits = index.media_stems_in_rom.size() == keys.size();
      if (!rec && (!stems || known_hits)) {
        // Every entry is selected: the folder's total is the same sum, and the scan has already
        // matched its stems.
        selected = root->second.total_bytes;
        if (stems) {
          any_selected = any_selected || !root->second.files.empty() || !root->second.dirs.empty();
          stems->merge(index.media_stems_in_rom[position]);
        }
      } else {
        for_each_selected(root->second, rec, [&](std::string_view name, std::uint64_t bytes, bool is_dir) {
          selected += bytes;
          any_selected = true;
          if (stems) stems->offer(name, is_dir);
        });
      }

      auto claim = claims.find(key);
      if (claim != claims.end()) {
        out.rom_shared += selected;
        if (!out.rom_shared_with) out.rom_shared_with = *claim->second;
      } else {
        claims.emplace(root->first, &wheel);
        out.rom += selected;
      }
    }
    return any_selected;
  }
};

}  // namespace

SelectionSizes compute_selection_sizes(const Selection& sel, const ScanCache& cache) {
  SelectionSizes sizes;
  RomPass roms{sel, cache, {}};
  StemMatcher stems;
  for (const std::string& w : cache.wheel_names) {
    auto chosen = sel.wheels.find(w);
    if (chosen == sel.wheels.end() || !chosen->second.checked) continue;
    auto index_it = cache.wheel_index.find(w);
    if (index_it == cache.wheel_index.end()) continue;
    const WheelIndex& index = index_it->second;

    WheelSizes ws;
    ws.media = media_bytes(sel, chosen->second, index);
    // Stems matter only for the media reduction; look at them only when it can apply.
    bool want_stems = sel.options.only_media_with_roms && !index.media_by_stem.empty();
    if (want_stems) stems.reset(index.media_by_stem);
    bool any_rom = roms.size_wheel(w, index, ws, want_stems ? &stems : nullptr);
    if (want_stems && any_rom) ws.media = stems.reduce(ws.media, index.media_by_stem);

    sizes.total += ws.media + ws.rom;
    sizes.per_wheel.emplace(w, std::move(ws));
  }
  return sizes;
}

std::string selection_sizes_to_json(const SelectionSizes& sizes) {
  // Wheel names come from the scan as valid text; replacement only guards against a bug there.
  JsonTextWriter w;
  w.open().number("total", sizes.total).key("per_wheel").open();
  for (const auto& [name, ws] : sizes.per_wheel) {
    w.key(name).open().number("media", ws.media).number("rom", ws.rom).number("rom_shared", ws.rom_shared);
    if (ws.rom_shared_with) w.text("rom_shared_with", *ws.rom_shared_with);
    else w.null("rom_shared_with");
    w.close();
  }
  return w.close().close().take();
}

}  // namespace quorvel
