// What a scan of a source installation produces: the page's ScanResult and the in-memory
// indexes that the selection sizes are computed from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/rom_source.h"
#include "scan/flat_byte_map.h"

namespace quorvel {

struct WheelScan {
  std::string name;
  bool in_main_menu = true;
  bool has_media_folder = false;
  std::uint64_t media_size_full = 0;
  std::uint64_t media_size_min = 0;
  std::vector<std::filesystem::path> rom_paths{};
  std::vector<std::string> rom_folder_keys{};
  std::uint64_t rom_size_full = 0;
  std::string rom_ext;
  RomSource rom_source = RomSource::None;
  std::vector<std::uint8_t> artwork_refs{};
  friend bool operator==(const WheelScan&, const WheelScan&) = default;
};

struct ScanResult {
  std::filesystem::path vl_root;
  std::vector<WheelScan> wheels{};
  std::uint64_t frontend_size = 0;
  std::uint64_t main_menu_size = 0;
  std::vector<std::string> settings_dirs{};
  std::vector<std::string> rom_resolver_warnings{};
  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

using ByteMap = std::map<std::string, std::uint64_t>;

struct WheelIndex {
  std::vector<std::string> rom_folder_keys{};
  ByteMap media_full{};
  ByteMap media_min{};
  ByteMap media_by_stem{};
  // Derived at scan time so that sizing with only-media-with-ROMs need not read every ROM name
  // again: per entry of rom_folder_keys, which media_by_stem entries (in key order) the stem of
  // some entry of that folder matches.
  std::vector<std::vector<bool>> media_stems_in_rom{};
};

// Flat, since a ROM folder may hold a million files and the scan is kept for the whole session.
struct RomRootIndex {
  FlatByteMap files{};
  FlatByteMap dirs{};
  std::uint64_t total_bytes = 0;
};

struct ScanCache {
  ScanResult result;
  std::vector<std::string> wheel_names{};
  std::map<std::string, WheelIndex> wheel_index{};
  std::map<std::string, RomRootIndex> rom_roots{};
};

}  // namespace quorvel
