// Sizing a selection against the kept scan: media and ROM bytes per checked wheel, shared ROM
// folders counted once, and the reply's JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/selection.h"
#include "scan/scan_result.h"

namespace quorvel {

struct WheelSizes {
  std::uint64_t media = 0;
  std::uint64_t rom = 0;
  std::uint64_t rom_shared = 0;
  std::optional<std::string> rom_shared_with{};
  friend bool operator==(const WheelSizes&, const WheelSizes&) = default;
};

struct SelectionSizes {
  std::uint64_t total = 0;
  std::map<std::string, WheelSizes> per_wheel{};
  friend bool operator==(const SelectionSizes&, const SelectionSizes&) = default;
};

// Reads only the cache's indexes (`wheel_names`, `wheel_index`, `rom_roots`); never fails.
SelectionSizes compute_selection_sizes(const Selection& sel, const ScanCache& cache);

// {"total":N,"per_wheel":{NAME:{"media":N,"rom":N,"rom_shared":N,"rom_shared_with":S|null}}}
std::string selection_sizes_to_json(const SelectionSizes& sizes);

}  // namespace quorvel
