// Long-path widening: the `\\?\` prefix that lets the Windows file functions take paths past
// the classic length limit. The rule is pure text work, built and tested on every platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// Paths whose UTF-8 text is longer than this many bytes are widened.
inline constexpr std::size_t long_path_threshold = 240;

// The widened text: "\\?\" before an ordinary path, "\\?\UNC\" in place of the two leading
// backslashes of a network path; short or already widened texts come back unchanged.
std::string to_long_path_text(std::string_view text);
std::filesystem::path to_long_path(const std::filesystem::path& p);

// The path as the file layer hands it to the system: widened on Windows, unchanged elsewhere
// (POSIX has no such prefix, and the path is not even copied). Bind the result to a const
// reference.
#ifdef _WIN32
std::filesystem::path system_path(const std::filesystem::path& p);
#else
inline const std::filesystem::path& system_path(const std::filesystem::path& p) { return p; }
#endif

}  // namespace quorvel
