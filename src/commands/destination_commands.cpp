// cmd_get_dest_info.
#include "commands/command_bodies.h"
#include "commands/dest_info.h"

namespace quorvel {

// Never fails: a path holding a NUL, or a drive whose space cannot be read, answers false or null.
Outcome run_get_dest_info(const std::string& dest) { return dest_info_to_json(dest_info(std::filesystem::path(dest))); }

}  // namespace quorvel
