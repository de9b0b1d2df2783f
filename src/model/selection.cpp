// The ROM entry rule shared by the selection sizes and the copy plan.
#include "model/selection.h"

namespace quorvel {

bool is_rom_entry_selected(const Selection& sel, const std::string& folder_key, const std::string& entry_name) {
  auto folder = sel.rom_folder_sel.find(folder_key);
  return is_rom_entry_selected(folder == sel.rom_folder_sel.end() ? nullptr : &folder->second, entry_name);
}

bool is_rom_entry_selected(const RomFolderSel* folder, const std::string& entry_name) {
  if (!folder) return true;
  auto entry = folder->overrides.find(entry_name);
  if (entry != folder->overrides.end()) return entry->second;
  return folder->default_on;
}

}  // namespace quorvel
