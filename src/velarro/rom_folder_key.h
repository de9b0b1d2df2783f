// The one identity of a ROM folder shared between wheels, the selection and the plan.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::velarro {

// The text of the folder's canonical path as it stands (letter case kept), or of the path as
// passed when it cannot be made canonical. Never fails.
std::string rom_folder_key(const std::filesystem::path& folder);

}  // namespace quorvel::velarro
