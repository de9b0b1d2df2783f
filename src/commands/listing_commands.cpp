// Interim: the media tree and ROM entity listings land with the scan work.
#include "commands/command_bodies.h"

namespace quorvel {

Outcome run_list_media_tree(const std::string&, const std::string&, const std::optional<std::string>&) {
  return failed(AppError::other("the media tree listing is not built yet"));
}

Outcome run_list_rom_entities(const std::string&, const std::string&) {
  return failed(AppError::other("the ROM entity listing is not built yet"));
}

}  // namespace quorvel
