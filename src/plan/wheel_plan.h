// The wheels' own files in the copy plan: each checked wheel's media, trimmed by the media
// switches, the minimal rules and the only-media-with-ROMs filter, then its chosen ROM entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/walk.h"
#include "model/path_lookup.h"
#include "model/selection.h"
#include "plan/plan_item.h"
#include "scan/scan_result.h"

namespace quorvel {

// Appends one Copy item per planned file, wheel by wheel in scan order; a ROM folder shared by
// several wheels (same folder key) is planned once, by the first of them. The folder `skip`
// (the destination) is never read, wherever it lies. A media folder is found through `lookup`
// and lands under the wheel's name as the database spells it.
void plan_wheels(const std::filesystem::path& source_root, const std::filesystem::path& destination,
                 const std::vector<WheelScan>& wheels, const Selection& selection, Plan& plan,
                 const PathLookup& lookup, const SkippedFolder& skip = {});

// The lowercase game stem of a media file name with one of the extensions; none for other
// extensions and for the stem "default".
std::optional<std::string> match_stem_by_extension(std::string_view name, const std::vector<std::string_view>& extensions);

// Where a ROM folder's entries land: below the destination as below the source root when the
// folder lies inside it, else destination/ROMs/<wheel>/<folder's last component>.
std::filesystem::path rom_destination_root(const std::filesystem::path& folder, const std::filesystem::path& source_root,
                                           const std::filesystem::path& destination, const std::string& wheel);

}  // namespace quorvel
