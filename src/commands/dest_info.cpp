// What the page shows of a destination: never fails; what cannot be told is false or null.
#include "commands/dest_info.h"

#include "commands/whole_file.h"
#include "platform/json_text.h"

namespace quorvel {

DestInfo dest_info(const std::filesystem::path& dest) {
  // The system would answer for the text before a NUL, which is another folder.
  if (!path_is_representable(dest)) return {};
  std::error_code ec;
  bool exists = std::filesystem::is_directory(dest, ec) && !ec;
  return {.exists = exists, .space = disk_space(dest)};
}

std::string dest_info_to_json(const DestInfo& info) {
  JsonTextWriter w;
  w.open().boolean("exists", info.exists);
  if (info.space)
    w.key("space").open().number("free_bytes", info.space->free_bytes).number("total_bytes", info.space->total_bytes).close();
  else w.null("space");
  return w.close().take();
}

}  // namespace quorvel
