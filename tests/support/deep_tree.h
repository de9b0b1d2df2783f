// Files below folder chains whose full path is longer than the system takes in one lookup:
// made and removed relative to folder handles, as std::filesystem cannot.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

// `count` folder names of `length` characters each ("a…a", "b…b", ...).
std::vector<std::string> long_folder_names(std::size_t count, std::size_t length);

// Writes base/<folders...>/<name> with `size` filler bytes, making the folders on the way.
// Returns the file's full path as text.
std::filesystem::path write_deep_file(const std::filesystem::path& base, const std::vector<std::string>& folders,
                                      const std::string& name, std::size_t size);

// The length of the file at `path` (any length), or -1 when it cannot be read.
long long deep_file_size(const std::filesystem::path& path);

// Removes `path` and everything below it, however deep; quiet when it is absent.
void remove_deep(const std::filesystem::path& path);

// Removes its folder with remove_deep when it goes, before a TempDir (which cannot) tries.
class DeepTreeGuard {
 public:
  explicit DeepTreeGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~DeepTreeGuard() { remove_deep(path_); }
  DeepTreeGuard(const DeepTreeGuard&) = delete;
  DeepTreeGuard& operator=(const DeepTreeGuard&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel::test
