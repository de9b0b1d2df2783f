// ROM folder choices of a profile saved before folder keys took the drive's own spelling (a
// source on a drive that ignores letter case keyed a folder by the spelling typed).
#pragma once

#include <map>
#include <string>

#include "model/selection.h"
#include "scan/scan_result.h"

namespace quorvel {

// Each `rom_folder_sel` key that is no key of `known` but matches exactly one of them ignoring
// letter case (simple folding) is moved to that key, unless the selection holds that key too.
void match_rom_folder_keys(Selection& selection, const std::map<std::string, RomRootIndex>& known);

}  // namespace quorvel
