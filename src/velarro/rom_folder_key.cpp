// Builds ROM folder keys.
#include "velarro/rom_folder_key.h"

#include "platform/text.h"
#include "velarro/path_normalizer.h"

namespace quorvel::velarro {

std::string rom_folder_key(const std::filesystem::path& folder) {
  // Letter case is kept: this file system tells Roms/CASE and Roms/case apart.
  return display_text(canonical_or_self(folder));
}

}  // namespace quorvel::velarro
