// Profile file reads through the program's one capped, non-blocking file read.
#include "commands/whole_file.h"

#include "commands/floor_errors.h"
#include "platform/file_read.h"

namespace quorvel {

Result<std::string> read_profile_bytes(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file, kMaxProfileFileBytes);
  if (!bytes) return error_result(io_error(file, bytes.error().code));
  return std::move(*bytes);
}

}  // namespace quorvel
