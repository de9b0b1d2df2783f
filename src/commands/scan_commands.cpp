// The scan and what is read from the kept scan: cmd_scan_source (the source check, the scan,
// and the exchange of the kept scan) and cmd_compute_selection_sizes.
#include <fmt/format.h>

#include "commands/command_bodies.h"
#include "commands/floor_errors.h"
#include "commands/selection_sizes.h"
#include "commands/whole_file.h"
#include "scan/scan_result_json.h"
#include "scan/scan_source.h"

namespace quorvel {

Outcome run_scan_source(const AppHandle& app, const std::string& source, AppState& state) {
  std::filesystem::path root(source);
  std::error_code ec;
  // A NUL would have the system look at the shorter path before it.
  if (source.empty() || !path_is_representable(root) || !std::filesystem::is_directory(root, ec))
    return command_error(AppError::invalid_source(fmt::format("not a directory: {}", source)));

  auto cache = scan_source(root, app);
  if (!cache) return command_error(scan_error(cache.error()));

  KeptScan kept = std::make_shared<const ScanCache>(std::move(*cache));
  // The lock covers only the exchange; the cache it replaces is freed after it.
  KeptScan replaced = state.scan.with([&](KeptScan& slot) { return std::exchange(slot, kept); });
  replaced.reset();

  auto json = scan_result_to_json(kept->result);
  if (!json) return write_failed(json.error());
  return std::move(*json);
}

Outcome run_compute_selection_sizes(const ComputeBytesArgs& args, AppState& state) {
  return state.scan.with([&](const KeptScan& slot) -> Outcome {
    if (!slot) return command_error(AppError::other("scan must be run before compute_selection_sizes"));
    return selection_sizes_to_json(compute_selection_sizes(args.selection, *slot));
  });
}

}  // namespace quorvel
