// Environment lookups: variables and the user's temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// The variable's value; none when it is not set.
std::optional<std::string> env_var(const char* name);

// TMPDIR, else /tmp.
std::filesystem::path temp_folder();

}  // namespace quorvel
