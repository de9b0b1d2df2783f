// Interim: the selection readers and writers land with the selection work.
#include "commands/selection_json.h"

namespace quorvel {

std::expected<Selection, std::string> read_selection(const nlohmann::json&) {
  return std::unexpected(std::string("the selection reader is not built yet"));
}
std::expected<ComputeBytesArgs, std::string> read_compute_bytes_args(const nlohmann::json&) {
  return std::unexpected(std::string("the selection reader is not built yet"));
}
std::string selection_to_compact_json(const Selection&) { return "null"; }
std::string selection_to_pretty_json(const Selection&) { return "null"; }

}  // namespace quorvel
