// File reads through stdio, keeping the system's error code.
#include "velarro/file_reading.h"

#include <sys/stat.h>

#include <cerrno>

namespace quorvel::velarro {
namespace {

// fopen and fread need not set errno, so EIO stands in when it is still 0. That way a failure
// never becomes a zero, or success, error code. Each caller resets errno first, so an older error
// does not leak in.
std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

}  // namespace

std::expected<FilePtr, std::error_code> open_for_reading(const std::filesystem::path& file) {
  errno = 0;
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) return std::unexpected(last_error());
  // fopen can open a folder for reading, so the folder is refused here. When fstat itself fails,
  // the check is passed and the stream is returned.
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  return f;
}

std::expected<std::size_t, std::error_code> read_some(std::FILE* f, char* buffer, std::size_t capacity) {
  errno = 0;
  std::size_t n = std::fread(buffer, 1, capacity, f);
  // A short count alone only means end of file; only ferror marks it a failure, and the bytes of
  // that read are then dropped.
  if (n < capacity && std::ferror(f)) return std::unexpected(last_error());
  return n;
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file, std::size_t max_bytes) {
  auto f = open_for_reading(file);
  if (!f) return std::unexpected(f.error());
  std::string out;
  char buf[8192];
  while (true) {
    auto n = read_some(f->get(), buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // The test comes before the append, so the result never exceeds max_bytes. A file of exactly
    // max_bytes bytes is read whole.
    if (out.size() + *n > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    out.append(buf, *n);
  }
}

}  // namespace quorvel::velarro
