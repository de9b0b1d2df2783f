// ROM entry stems.
#include "scan/rom_stems.h"

#include <algorithm>
#include <string_view>

#include "velarro/ascii_case.h"

namespace quorvel {

// A file loses everything from its last "." unless that dot leads the name, so "Game.v1.zip" gives
// "game.v1" and ".hidden" stays whole; a folder keeps its whole name. Resizing reuses the buffer's
// room across calls.
void rom_entry_stem_into(std::string& stem, std::string_view name, bool is_dir) {
  std::size_t length = name.size();
  if (!is_dir) {
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) length = dot;
  }
  stem.resize(length);
  for (std::size_t i = 0; i < length; ++i) stem[i] = velarro::ascii_lower(name[i]);
}

std::string rom_entry_stem(std::string_view name, bool is_dir) {
  std::string stem;
  rom_entry_stem_into(stem, name, is_dir);
  return stem;
}

// The stems come from the map in key order, already sorted, so each entry's stem is found by
// binary search and its hit is set at the same index as the key. Both files and folders of the
// root are offered: "Pacman.zip" and a folder "pacman" both hit "pacman". An empty map gives an
// empty result at once.
std::vector<bool> media_stems_in_rom(const ByteMap& media_by_stem, const RomRootIndex& root) {
  std::vector<std::string_view> stems;
  stems.reserve(media_by_stem.size());
  for (const auto& [stem, bytes] : media_by_stem) stems.push_back(stem);
  std::vector<bool> hits(stems.size(), false);
  if (stems.empty()) return hits;
  std::string buffer;
  auto offer = [&](const FlatByteMap& entries, bool is_dir) {
    for (const auto& [name, bytes] : entries) {
      rom_entry_stem_into(buffer, name, is_dir);
      auto it = std::lower_bound(stems.begin(), stems.end(), std::string_view(buffer));
      if (it != stems.end() && *it == buffer) hits[static_cast<std::size_t>(it - stems.begin())] = true;
    }
  };
  offer(root.files, false);
  offer(root.dirs, true);
  return hits;
}

}  // namespace quorvel
