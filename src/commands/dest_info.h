// The destination check: does the folder exist, and how much space does its drive offer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/disk_space.h"

namespace quorvel {

struct DestInfo {
  bool exists = false;
  std::optional<DiskSpace> space{};
};

// A path holding a NUL names no folder: false and null.
DestInfo dest_info(const std::filesystem::path& dest);
std::string dest_info_to_json(const DestInfo& info);

}  // namespace quorvel
