// Finds a wheel's ROM folders: from its settings files, from RocketLauncher's per-wheel
// settings, or from a folder pattern learned from an earlier wheel of the same run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/path_lookup.h"
#include "model/rom_source.h"

namespace quorvel::velarro {

// The state of one run: the pattern ("%s" where a wheel name goes), learned at most once.
struct RomResolver {
  std::optional<std::string> learned_pattern{};
};

struct RomResolution {
  std::vector<std::filesystem::path> rom_paths{};  // existing folders, in order, repeats kept
  std::string rom_ext;                           // the first non-empty "romextension" read
  RomSource rom_source = RomSource::None;
  friend bool operator==(const RomResolution&, const RomResolution&) = default;
};

// Tries Settings_Android, Settings_Windows, Settings (<root>/<folder>/<wheel>.ini), then
// RocketLauncher inside, beside and two levels above the root, then the learned pattern. Every
// file and folder is found through `lookup`; each folder found is given as its identity.
// Never fails.
RomResolution resolve_rom_paths(const std::filesystem::path& root, std::string_view wheel, RomResolver& resolver,
                                const PathLookup& lookup);

// A "rompath" value split at "|", parts trimmed (Unicode white space), empty parts dropped.
std::vector<std::string> split_rom_paths(std::string_view rompath);

// True for D:\x, d:/x, C:x, \\server\x, //server/x and /x; false for every other entry
// (a single leading backslash included).
bool is_absolute_rom_entry(std::string_view entry);

// A share path: two separators ("\\" or "/", in any mix) at the start.
bool is_share_form(std::string_view entry);

// The path an entry names before canonicalisation: an absolute entry as written, a relative one
// joined to `base` (backslashes read as separators). None for a Windows drive or share entry on
// a system that has no such paths.
std::optional<std::filesystem::path> rom_entry_path(std::string_view entry, const std::filesystem::path& base);

// The identity of the folder the entry names (found through `lookup`; the path as found when it
// cannot be made canonical), when it is a folder.
std::optional<std::filesystem::path> resolve_rom_entry(std::string_view entry, const std::filesystem::path& base,
                                                       const PathLookup& lookup);

// resolve_rom_entry over the entries, keeping the folders in order, repeats included.
std::vector<std::filesystem::path> resolve_rom_entries(const std::vector<std::string>& entries,
                                                       const std::filesystem::path& base, const PathLookup& lookup);

// Learns the pattern from the first folder whose text holds the wheel name (Unicode case
// rules), unless one is known already.
void learn_rom_pattern(RomResolver& resolver, const std::vector<std::filesystem::path>& folders, std::string_view wheel);

// The pattern built from one path text: the text before the leftmost run of whole characters
// whose lower-case form equals the wheel name's, "%s", and the text after it. None without one.
std::optional<std::string> rom_pattern_from(std::string_view path_text, std::string_view wheel);

// The pattern with every "%s" replaced by the wheel name.
std::string apply_rom_pattern(std::string_view pattern, std::string_view wheel);

}  // namespace quorvel::velarro
