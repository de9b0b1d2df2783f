// The media subfolder walk: sizes a media category in full and in its minimal part.
#pragma once

#include "scan/folder_walks.h"
#include "velarro/artwork_name.h"

namespace quorvel {

// Every regular file below the subfolder, each judged by the minimal rules on its components
// below the media folder (the subfolder's name first).
// A failure that may mean the drive went away is noted in `faults` when given.
SubfolderTotals walk_media_subfolder(const Subfolder& sub, const velarro::ArtworkSet& artwork,
                                     DriveFaults* faults = nullptr);

}  // namespace quorvel
