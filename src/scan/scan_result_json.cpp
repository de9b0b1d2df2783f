// Interim: the writer lands with the scan work.
#include "scan/scan_result_json.h"

namespace quorvel {

std::expected<std::string, std::string> scan_result_to_json(const ScanResult&) {
  return std::unexpected(std::string("the scan result writer is not built yet"));
}

}  // namespace quorvel
