// Builds ROM folder keys.
#include "velarro/rom_folder_key.h"

#include "platform/text.h"
#include "velarro/path_normalizer.h"
#include "velarro/unicode_text.h"

namespace quorvel::velarro {

std::string rom_folder_key(const std::filesystem::path& folder) {
  return unicode_lowercase(display_text(canonical_or_self(folder)));
}

}  // namespace quorvel::velarro
