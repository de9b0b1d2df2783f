// Start-up: builds the shell around the one AppState and the dispatcher, builds the application
// context on its own thread, then hands the main thread to a host (the window, or the loopback
// host with --serve).
#pragma once

#include "app/context_builder.h"
#include "shell/asset_table.h"

namespace quorvel {

// Returns the process's exit code. `assets` are the embedded page files; `builder` is the
// product's context builder, replaced only by tests that make it fail.
int run(int argc, char** argv, const AssetTable& assets, const ContextBuilder& builder = build_app_context);

}  // namespace quorvel
