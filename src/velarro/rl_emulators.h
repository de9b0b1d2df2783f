// RocketLauncher's per-wheel Emulators.ini: the ROM folders of its first rom_path line.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_error.h"

namespace quorvel::velarro {

// The folders of the first "rom_path =" line (any ASCII case, in any section), backslashes
// turned into forward slashes. A missing file gives an empty list; other failures (unreadable,
// a folder, a line before the match that is not UTF-8) give the system error.
[[nodiscard]]
std::expected<std::vector<std::string>, FsError> read_rl_rom_paths(const std::filesystem::path& emulators_ini);

// A rom_path value split at "|", parts trimmed, empty parts dropped, "\" turned into "/".
std::vector<std::string> split_rl_rom_paths(std::string_view value);

// The value of a rom_path line, or none when the line is not one.
std::optional<std::string_view> rl_rom_path_value(std::string_view line);

}  // namespace quorvel::velarro
