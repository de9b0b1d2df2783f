// The copy plan of a selection: a full build (settings, databases, front-end media, wheels and,
// when trimmed, generated main-menu lists) or wheels added to an existing build.
#pragma once

#include <filesystem>

#include "model/selection.h"
#include "plan/plan_item.h"
#include "scan/scan_result.h"

namespace quorvel {

// Reads the source tree (and, when adding wheels, the destination's main-menu lists); never
// fails. Every destination lies inside `destination`.
Plan build_plan(const ScanResult& scan, const Selection& selection, const std::filesystem::path& destination);

}  // namespace quorvel
