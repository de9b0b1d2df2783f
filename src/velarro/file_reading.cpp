// Whole-file reads through stdio, keeping the system's error code.
#include "velarro/file_reading.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace quorvel::velarro {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file, std::size_t max_bytes) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
  std::string out;
  char buf[8192];
  while (true) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > 0) {
      if (out.size() + n > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
      out.append(buf, n);
    }
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
      break;
    }
  }
  return out;
}

}  // namespace quorvel::velarro
