// Builds ROM folder keys.
#include "velarro/rom_folder_key.h"

#include "platform/text.h"

namespace quorvel::velarro {

std::string rom_folder_key(const std::filesystem::path& folder, const PathLookup& lookup) {
  // Letter case is kept: lower-casing would merge Roms/CASE and Roms/case of a drive that
  // tells them apart.
  return display_text(lookup.identity(folder));
}

}  // namespace quorvel::velarro
