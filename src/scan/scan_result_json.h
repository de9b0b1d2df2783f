// The compact JSON reply of a scan, members in field order.
#pragma once

#include <expected>
#include <string>

#include "scan/scan_result.h"

namespace quorvel {

// Fails with the writer's text when a path is not valid UTF-8.
std::expected<std::string, std::string> scan_result_to_json(const ScanResult& result);

}  // namespace quorvel
