// The user's choice as the page edits it: wheels, media and ROM entry switches, options.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quorvel {

// Maps are ordered by the bytes of their keys (std::string compares as unsigned char).
using SwitchMap = std::map<std::string, bool>;

struct SelOptions {
  bool copy_empty_folders = false;
  bool min_wheel_media = false;
  bool min_main_menu_media = false;
  bool add_wheels = false;
  bool only_media_with_roms = false;
  friend bool operator==(const SelOptions&, const SelOptions&) = default;
};

// Each flag is true when absent from a present `global`; a Selection read without any
// `global` gets all six false (the readers decide that, not these defaults).
struct SelGlobal {
  bool settings_ini = true;
  bool settings_android_dir = true;
  bool settings_windows_dir = true;
  bool settings_linux_dir = true;
  bool frontend_media = true;
  bool main_menu_media = true;
  friend bool operator==(const SelGlobal&, const SelGlobal&) = default;
  static SelGlobal all(bool v) { return {v, v, v, v, v, v}; }
};

struct WheelSel {
  bool checked = false;
  SwitchMap media_overrides{};
  SwitchMap rom_overrides{};
  friend bool operator==(const WheelSel&, const WheelSel&) = default;
};

struct RomFolderSel {
  bool default_on = true;
  SwitchMap overrides{};
  friend bool operator==(const RomFolderSel&, const RomFolderSel&) = default;
};

struct Selection {
  std::uint32_t schema = 0;
  std::string source{};
  std::string destination{};
  SelOptions options{};
  SelGlobal global = SelGlobal::all(false);
  std::map<std::string, WheelSel> wheels{};
  std::map<std::string, RomFolderSel> rom_folder_sel{};
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct ComputeBytesArgs {
  Selection selection;
};

// Whether an entry lying directly in the ROM folder `folder_key` is chosen: a folder without a
// record takes everything; otherwise the entry's own switch, else the folder's default.
bool is_rom_entry_selected(const Selection& sel, const std::string& folder_key, const std::string& entry_name);

}  // namespace quorvel
