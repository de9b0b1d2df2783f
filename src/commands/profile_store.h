// The profile store: named Selections kept as pretty JSON files "<name>.json" in
// %APPDATA%/Quorvel/profiles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_error.h"
#include "model/selection.h"

namespace quorvel {

// <appdata>/Quorvel/profiles (relative when the value is empty); `other` "APPDATA not set"
// when there is no value or it is not UTF-8.
Result<std::filesystem::path> profile_folder_for(const std::optional<std::string>& appdata);

// The folder from APPDATA, created with its parents.
Result<std::filesystem::path> profiles_dir();

// The profile a directory entry of this name holds, if any: "<stem>.json" with the extension
// exactly "json" and a stem (lossy UTF-8) that does not begin with a dot.
std::optional<std::string> profile_name_of(std::string_view file_name);

// Names of the regular files (links followed) that hold profiles, in byte order; empty when
// the folder does not exist.
Result<std::vector<std::string>> list_profiles(const std::filesystem::path& dir);

// Replaces the profile by renaming a complete new file over it: a failed save leaves the
// earlier profile as it was. A profile that is a link has the file it names replaced, and stays
// a link; one that the user may not write is refused (io) and kept.
Result<void> save_profile(const std::filesystem::path& dir, std::string_view name, const Selection& sel);
Result<Selection> load_profile(const std::filesystem::path& dir, std::string_view name);
// Whether a file of this name is a save's hidden temporary: ".qv-" and a profile's file name
// "<name>.json", or the fixed-length hash that stands for one too long for that.
bool is_profile_temporary(std::string_view file_name);
// Removes the temporaries that saves cut short by a stop left in the folder, at start-up.
// Best effort: a folder that is missing or cannot be read is left as it is.
void remove_profile_temporaries(const std::filesystem::path& dir);

// Succeeds without deleting anything when there is no such profile.
Result<void> delete_profile(const std::filesystem::path& dir, std::string_view name);

}  // namespace quorvel
