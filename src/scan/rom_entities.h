// The ROM picker's listing: a wheel's ROM folders resolved afresh, each with its direct files
// and subfolders.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct RomEntity {
  enum class Kind { File, Dir };
  Kind kind = Kind::File;
  std::string name;
  std::uint64_t size = 0;
  bool matches_rom_ext = false;  // files
  std::uint64_t file_count = 0;  // dirs
  friend bool operator==(const RomEntity&, const RomEntity&) = default;
};

struct RomSourceListing {
  std::filesystem::path root_path;
  std::string folder_key;
  std::string rom_ext;
  std::vector<RomEntity> entities{};
};

struct RomEntitiesReply {
  std::vector<RomSourceListing> sources{};
};

// Resolves with a fresh resolver (no learned pattern) and lists every folder in resolution
// order. Never fails: an unreadable folder is listed without entities.
RomEntitiesReply list_rom_entities(const std::filesystem::path& source, const std::string& wheel);

// Whether the ASCII-lower-cased name ends with "." and one of the extensions.
bool matches_rom_extension(std::string_view file_name, const std::vector<std::string>& extensions);

// {"sources":[...]}; fails with the writer's text for a root path that is not valid UTF-8.
std::expected<std::string, std::string> rom_entities_reply(const RomEntitiesReply& reply);

}  // namespace quorvel
