// The bodies of the commands as the dispatcher calls them, each with its arguments in
// reading order. Each body returns its reply text or its failure. The bodies live in
// <area>_commands.cpp beside this header (scan, listing, destination, copy, profile); the rules
// they call live in modules of their own.
#pragma once

#include <optional>
#include <string>

#include "commands/app_state.h"
#include "commands/command_outcome.h"
#include "commands/copy_supervisor.h"
#include "model/selection.h"
#include "shell/app_handle.h"

namespace quorvel {

// Source check, scan, and the exchange of the kept scan.
Outcome run_scan_source(const AppHandle& app, const std::string& source, AppState& state);
Outcome run_list_media_tree(const std::string& source, const std::string& wheel,
                            const std::optional<std::string>& sub_path);
Outcome run_list_rom_entities(const std::string& source, const std::string& wheel);
Outcome run_compute_selection_sizes(const ComputeBytesArgs& args, AppState& state);
Outcome run_get_dest_info(const std::string& dest);
// `cancels_at_call`: `state.cancels` when the call came (see AppState).
Outcome run_start_copy(const AppHandle& app, Selection selection, const std::string& dest, AppState& state,
                       std::uint64_t cancels_at_call);
// The same with the way the job thread is started given (tests make it fail).
Outcome run_start_copy(const AppHandle& app, Selection selection, const std::string& dest, AppState& state,
                       std::uint64_t cancels_at_call, const JobThreadStarter& start_thread);
Outcome run_cancel_copy(AppState& state);
Outcome run_list_profiles();
Outcome run_save_profile(const std::string& name, const Selection& selection);
// A kept scan's ROM folder keys take the profile's choices of the same folders spelled otherwise.
Outcome run_load_profile(const std::string& name, AppState& state);
Outcome run_delete_profile(const std::string& name);

}  // namespace quorvel
