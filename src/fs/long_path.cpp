// Long-path widening rule and where it applies.
#include "fs/long_path.h"

namespace quorvel {

// Example: a 241-byte "\\srv\share\x" text becomes "\\?\UNC\srv\share\x", while a 240-byte text is
// unchanged. The forward-slash "//?/" form also counts as widened.
std::string to_long_path_text(std::string_view text) {
  if (text.size() <= long_path_threshold) return std::string(text);
  if (text.starts_with(R"(\\?\)") || text.starts_with("//?/")) return std::string(text);
  if (text.starts_with(R"(\\)")) return std::string(R"(\\?\UNC\)") + std::string(text.substr(2));
  return std::string(R"(\\?\)") + std::string(text);
}

std::filesystem::path to_long_path(const std::filesystem::path& p) {
  return std::filesystem::path(to_long_path_text(p.string()));
}

#ifdef _WIN32
std::filesystem::path system_path(const std::filesystem::path& p) { return to_long_path(p); }
#endif

}  // namespace quorvel
