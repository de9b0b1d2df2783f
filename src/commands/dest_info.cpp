// cmd_get_dest_info: never fails; what cannot be told is false or null.
#include "commands/dest_info.h"

#include <fmt/format.h>

#include "commands/command_bodies.h"
#include "commands/whole_file.h"

namespace quorvel {

DestInfo dest_info(const std::filesystem::path& dest) {
  // The system would answer for the text before a NUL, which is another folder.
  if (!path_is_representable(dest)) return {};
  std::error_code ec;
  bool exists = std::filesystem::is_directory(dest, ec) && !ec;
  return {.exists = exists, .space = disk_space(dest)};
}

std::string dest_info_to_json(const DestInfo& info) {
  std::string space = info.space ? fmt::format(R"({{"free_bytes":{},"total_bytes":{}}})", info.space->free_bytes,
                                               info.space->total_bytes)
                                 : "null";
  return fmt::format(R"({{"exists":{},"space":{}}})", info.exists ? "true" : "false", space);
}

Outcome run_get_dest_info(const std::string& dest) { return dest_info_to_json(dest_info(std::filesystem::path(dest))); }

}  // namespace quorvel
