// A fresh temporary folder per test, removed afterwards, with small file-writing helpers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, creating its parent folders.
void write_file(const std::filesystem::path& file, std::string_view content);
// Writes `size` bytes of filler.
void write_sized_file(const std::filesystem::path& file, std::size_t size);
std::string read_file(const std::filesystem::path& file);

}  // namespace quorvel::test
