// The profile commands: the folder from APPDATA first, then the store's operation.
#include "commands/command_bodies.h"

#include "commands/profile_rom_keys.h"
#include "commands/profile_store.h"
#include "commands/selection_json.h"

namespace quorvel {

Outcome run_list_profiles() {
  auto dir = profiles_dir();
  if (!dir) return command_error(std::move(dir.error()));
  auto names = list_profiles(*dir);
  if (!names) return command_error(std::move(names.error()));
  // A compact dump; with the replace handler, bytes that are not UTF-8 become U+FFFD instead of
  // throwing.
  return nlohmann::json(*names).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Outcome run_save_profile(const std::string& name, const Selection& selection) {
  auto dir = profiles_dir();
  if (!dir) return command_error(std::move(dir.error()));
  if (auto saved = save_profile(*dir, name, selection); !saved) return command_error(std::move(saved.error()));
  return reply_null();
}

Outcome run_load_profile(const std::string& name, AppState& state) {
  auto dir = profiles_dir();
  if (!dir) return command_error(std::move(dir.error()));
  auto sel = load_profile(*dir, name);
  if (!sel) return command_error(std::move(sel.error()));
  // The kept scan is copied under its lock, so the matching runs without holding it. With no kept
  // scan, the folder keys stay as they were saved.
  if (KeptScan scan = state.scan.with([](const KeptScan& slot) { return slot; })) match_rom_folder_keys(*sel, scan->rom_roots);
  return selection_to_compact_json(*sel);
}

Outcome run_delete_profile(const std::string& name) {
  auto dir = profiles_dir();
  if (!dir) return command_error(std::move(dir.error()));
  // A profile that cannot be seen counts as already deleted, so that case returns null too.
  if (auto deleted = delete_profile(*dir, name); !deleted) return command_error(std::move(deleted.error()));
  return reply_null();
}

}  // namespace quorvel
