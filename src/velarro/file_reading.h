// Reading a whole small file into memory, with a size limit so that a huge file in the place of
// a settings file cannot exhaust memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel::velarro {

// Settings and launcher files are a few kilobytes; anything above this is not one of them.
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;

// The file's bytes, or the system error (a larger file fails with file_too_large).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace quorvel::velarro
