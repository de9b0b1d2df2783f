// Opening and reading the installation's small files with the system's error codes; a folder
// in a file's place is refused at once, as Windows does, and whole reads are size-limited so
// that a huge file in the place of a settings file cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace quorvel::velarro {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Settings and launcher files are a few kilobytes; anything above this is not one of them.
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;

// The open file, or the system error (is_a_directory for a folder).
std::expected<FilePtr, std::error_code> open_for_reading(const std::filesystem::path& file);

// Up to `capacity` bytes (0 at the end), or the read error.
std::expected<std::size_t, std::error_code> read_some(std::FILE* f, char* buffer, std::size_t capacity);

// The file's bytes, or the system error (a larger file fails with file_too_large).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace quorvel::velarro
