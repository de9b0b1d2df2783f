// Scan entries written by hand for plan and copy tests: a wheel with its ROM folders and keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/name_lookup.h"
#include "scan/scan_result.h"
#include "velarro/rom_folder_key.h"

namespace quorvel::test {

inline WheelScan wheel_scan(std::string name, std::vector<std::filesystem::path> roms = {},
                            std::vector<std::uint8_t> artwork = {1, 2, 3, 4}) {
  WheelScan w;
  w.name = std::move(name);
  w.rom_paths = std::move(roms);
  for (const auto& p : w.rom_paths) w.rom_folder_keys.push_back(velarro::rom_folder_key(p, NameLookup{}));
  w.artwork_refs = std::move(artwork);
  return w;
}

}  // namespace quorvel::test
