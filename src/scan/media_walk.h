// The media side of the walks: a wheel's artwork set and the subfolder walk that sizes a media
// category in full and in its minimal part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "scan/folder_walks.h"
#include "velarro/theme_artwork.h"

namespace quorvel {

// The artwork slots that the wheel's Themes/default.zip names; {1, 2, 3, 4} when it is not a
// regular file or cannot be read.
velarro::ArtworkSet wheel_artwork_set(const std::filesystem::path& media_folder);

// The set in ascending order, as the scan result lists it.
std::vector<std::uint8_t> artwork_refs(const velarro::ArtworkSet& set);

// Every regular file below the subfolder, each judged by the minimal rules on its components
// below the media folder (the subfolder's name first).
SubfolderTotals walk_media_subfolder(const Subfolder& sub, const velarro::ArtworkSet& artwork);

}  // namespace quorvel
