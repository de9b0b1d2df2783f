// Environment lookups.
#include "platform/environment.h"

#include <cstdlib>

namespace quorvel {

// getenv's pointer belongs to the environment, so the value is copied into a string the caller
// owns.
std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  // Any error from the library lookup falls back to /tmp, so callers always get a path.
  return ec ? std::filesystem::path("/tmp") : p;
}

}  // namespace quorvel
