// The ROM entry rule shared by the selection sizes and the copy plan.
#include "model/selection.h"

namespace quorvel {

bool is_rom_entry_selected(const Selection& sel, const std::string& folder_key, const std::string& entry_name) {
  auto folder = sel.rom_folder_sel.find(folder_key);
  if (folder == sel.rom_folder_sel.end()) return true;
  auto entry = folder->second.overrides.find(entry_name);
  if (entry != folder->second.overrides.end()) return entry->second;
  return folder->second.default_on;
}

}  // namespace quorvel
