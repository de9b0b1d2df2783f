// Per-game media sizes of a wheel: the bytes of its theme archives, videos, wheel images and
// artwork images, keyed by the lower-cased game stem.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fs/folder_listing.h"
#include "model/path_lookup.h"
#include "scan/scan_result.h"

namespace quorvel {

// Adds, for every regular file directly in `folder` whose ASCII-lower-cased extension is one of
// `extensions`, its size under its stem. A missing folder adds nothing.
void collect_media_stems(const std::filesystem::path& folder, const std::vector<std::string>& extensions,
                         ByteMap& stems, DriveFaults* faults = nullptr);
// The same over a folder's listing.
void collect_media_stems(const std::vector<DirEntry>& entries, const std::vector<std::string>& extensions,
                         ByteMap& stems);

// Themes (zip), Video (flv mp4 m4v wmv avi), Images/Wheel and every Images/Artwork<digits>
// folder (png jpg gif); the fixed names are found through `lookup`. A failure that may mean the
// drive went away is noted in `faults` when given.
void wheel_media_stems(const std::filesystem::path& media_folder, ByteMap& stems, const PathLookup& lookup,
                       DriveFaults* faults = nullptr);

// "artwork" followed by one or more ASCII digits and nothing else, ASCII case ignored.
bool is_artwork_stem_folder(std::string_view name);

}  // namespace quorvel
