// The one identity of a ROM folder shared between wheels, the selection and the plan.
#pragma once

#include <filesystem>
#include <string>

#include "model/path_lookup.h"

namespace quorvel::velarro {

// The text of the folder's identity: its canonical path spelled as the drive spells it, so that
// two spellings of one folder on a drive that ignores case give one key while two folders that
// differ only in case on a drive that tells case apart keep two; the path as passed when it
// cannot be made canonical. Never fails.
std::string rom_folder_key(const std::filesystem::path& folder, const PathLookup& lookup);

}  // namespace quorvel::velarro
