// cmd_list_media_tree and cmd_list_rom_entities: both read the disk afresh, neither touches the
// kept scan.
#include "commands/command_bodies.h"
#include "scan/media_tree.h"
#include "scan/rom_entities.h"

namespace quorvel {

Outcome run_list_media_tree(const std::string& source, const std::string& wheel,
                            const std::optional<std::string>& sub_path) {
  auto nodes = list_media_tree(std::filesystem::path(source), wheel, sub_path);
  if (!nodes) return failed(std::move(nodes.error()));
  return media_tree_reply(*nodes);
}

Outcome run_list_rom_entities(const std::string& source, const std::string& wheel) {
  auto json = rom_entities_reply(list_rom_entities(std::filesystem::path(source), wheel));
  if (!json) return write_failed(json.error());
  return std::move(*json);
}

}  // namespace quorvel
