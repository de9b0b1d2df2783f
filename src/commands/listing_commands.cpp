// cmd_list_media_tree and cmd_list_rom_entities: both read the disk afresh, neither touches the
// kept scan.
#include "commands/command_bodies.h"
#include "commands/floor_errors.h"
#include "commands/whole_file.h"
#include "scan/media_tree.h"
#include "scan/rom_entities.h"

namespace quorvel {
namespace {

// A NUL in any part would have the system read a shorter path than the one named, so such a
// text names no folder and the listing is empty.
bool names_a_path(std::string_view text) { return path_is_representable(std::filesystem::path(text)); }

}  // namespace

Outcome run_list_media_tree(const std::string& source, const std::string& wheel,
                            const std::optional<std::string>& sub_path) {
  if (!names_a_path(source) || !names_a_path(wheel) || (sub_path && !names_a_path(*sub_path)))
    return media_tree_reply({});
  auto nodes = list_media_tree(std::filesystem::path(source), wheel, sub_path);
  if (!nodes) return command_error(media_listing_error(nodes.error()));
  return media_tree_reply(*nodes);
}

Outcome run_list_rom_entities(const std::string& source, const std::string& wheel) {
  RomEntitiesReply listing;
  if (names_a_path(source) && names_a_path(wheel)) listing = list_rom_entities(std::filesystem::path(source), wheel);
  auto json = rom_entities_reply(listing);
  if (!json) return write_failed(json.error());
  return std::move(*json);
}

}  // namespace quorvel
