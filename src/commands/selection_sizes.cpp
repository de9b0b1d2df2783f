// cmd_compute_selection_sizes: runs on the window's thread after every change of the
// selection, so it works on the kept scan's in-memory indexes alone and copies as little as it
// can (claims and names are views into the cache).
#include "commands/selection_sizes.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace quorvel {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

// The ROM side of one wheel, the claims shared by all wheels of the computation.
struct RomPass {
  const Selection& sel;
  const ScanCache& cache;
  std::map<std::string_view, const std::string*> claims;  // folder key -> claiming wheel

  // Returns whether any ROM entry of the wheel is selected; fills `stems` when asked to.
  bool size_wheel(const std::string& wheel, const WheelIndex& index, WheelSizes& out,
                  std::vector<std::string>* stems) {
    bool any_selected = false;
    const auto& keys = index.rom_folder_keys;
    for (auto k = keys.begin(); k != keys.end(); ++k) {
      const std::string& key = *k;
      // A folder that the wheel lists twice is the same files: it counts once for the wheel.
      if (std::find(keys.begin(), k, key) != k) continue;
      auto root = cache.rom_roots.find(key);
      if (root == cache.rom_roots.end()) continue;
      auto claim = claims.find(key);

      auto rec_it = sel.rom_folder_sel.find(key);
      const RomFolderSel* rec = rec_it == sel.rom_folder_sel.end() ? nullptr : &rec_it->second;
      std::uint64_t selected = 0;
      auto take = [&](const ByteMap& entries, bool is_dir) {
        for (const auto& [name, bytes] : entries) {
          if (!is_rom_entry_selected(rec, name)) continue;
          selected += bytes;
          any_selected = true;
          if (stems) stems->push_back(rom_entry_stem(name, is_dir));
        }
      };
      take(root->second.files, false);
      take(root->second.dirs, true);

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

// Takes off the bytes of every per-game media stem that no selected ROM entry bears.
std::uint64_t only_media_with_roms(std::uint64_t media, const ByteMap& by_stem, std::vector<std::string>& stems) {
  std::sort(stems.begin(), stems.end());
  for (const auto& [stem, bytes] : by_stem) {
    if (stem == "default") continue;
    if (std::binary_search(stems.begin(), stems.end(), stem)) continue;
    media = bytes > media ? 0 : media - bytes;
  }
  return media;
}

}  // namespace

std::string rom_entry_stem(const std::string& name, bool is_dir) {
  std::string stem = name;
  if (!is_dir) {
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) stem.resize(dot);
  }
  for (char& c : stem) c = ascii_lower(c);
  return stem;
}

SelectionSizes compute_selection_sizes(const Selection& sel, const ScanCache& cache) {
  SelectionSizes sizes;
  RomPass roms{sel, cache, {}};
  std::vector<std::string> stems;
  for (const std::string& w : cache.wheel_names) {
    auto chosen = sel.wheels.find(w);
    if (chosen == sel.wheels.end() || !chosen->second.checked) continue;
    auto index_it = cache.wheel_index.find(w);
    if (index_it == cache.wheel_index.end()) continue;
    const WheelIndex& index = index_it->second;

    WheelSizes ws;
    ws.media = media_bytes(sel, chosen->second, index);
    // Stems matter only for the media reduction; gather them only when it can apply.
    bool want_stems = sel.options.only_media_with_roms && !index.media_by_stem.empty();
    stems.clear();
    bool any_rom = roms.size_wheel(w, index, ws, want_stems ? &stems : nullptr);
    if (want_stems && any_rom) ws.media = only_media_with_roms(ws.media, index.media_by_stem, stems);

    sizes.total += ws.media + ws.rom;
    sizes.per_wheel.emplace(w, std::move(ws));
  }
  return sizes;
}

std::string selection_sizes_to_json(const SelectionSizes& sizes) {
  // Wheel names come from the scan as valid text; replacement only guards against a bug there.
  auto text = [](const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = fmt::format(R"({{"total":{},"per_wheel":{{)", sizes.total);
  bool first = true;
  for (const auto& [name, ws] : sizes.per_wheel) {
    if (!first) out += ',';
    first = false;
    fmt::format_to(std::back_inserter(out), R"({}:{{"media":{},"rom":{},"rom_shared":{},"rom_shared_with":{}}})",
                   text(name), ws.media, ws.rom, ws.rom_shared, ws.rom_shared_with ? text(*ws.rom_shared_with) : "null");
  }
  out += "}}";
  return out;
}

Outcome run_compute_selection_sizes(const ComputeBytesArgs& args, AppState& state) {
  return state.scan.with([&](std::optional<ScanCache>& slot) -> Outcome {
    if (!slot) return failed(AppError::other("scan must be run before compute_selection_sizes"));
    return selection_sizes_to_json(compute_selection_sizes(args.selection, *slot));
  });
}

}  // namespace quorvel
