// Canonical paths as the scan shows and compares them: every link resolved, absolute, and on
// Windows without the \\?\ prefix wherever the path means the same without it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::velarro {

// The canonical form of an existing path, or none when it cannot be had.
[[nodiscard]] std::optional<std::filesystem::path> normalized_canonical(const std::filesystem::path& p);

// The canonical form, or `p` unchanged when canonicalisation fails.
std::filesystem::path canonical_or_self(const std::filesystem::path& p);

// Windows path text without its \\?\ (or \\?\UNC\) prefix when the plain form names the same
// thing: a drive or share path of fewer than 260 characters with no "/" and no component that
// Windows would alter (a reserved device name, a trailing dot or blank, "." or ".."). Any other
// text is returned unchanged, so the same folder always gives the same text.
std::string strip_verbatim_prefix(std::string_view windows_path);

}  // namespace quorvel::velarro
