// The game stem of a ROM entry, which pairs it with the per-game media of its wheel, and the
// matching of a wheel's media stems against a ROM folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_result.h"

namespace quorvel {

// A file's name before its last "." (the whole name when there is none or the only one
// leads), a folder's whole name; ASCII letters lower-cased.
std::string rom_entry_stem(std::string_view name, bool is_dir);
// The same into a reused buffer.
void rom_entry_stem_into(std::string& stem, std::string_view name, bool is_dir);

// Which entries of `media_by_stem` (in key order) the stem of some entry of `root` matches.
std::vector<bool> media_stems_in_rom(const ByteMap& media_by_stem, const RomRootIndex& root);

}  // namespace quorvel
