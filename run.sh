#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and opens it. `./run.sh --serve` starts the loopback
# host instead of the window.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
build=${QUORVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel

# Profiles live under APPDATA; Linux has none, so use the user's configuration folder.
export APPDATA="${APPDATA:-${XDG_CONFIG_HOME:-$HOME/.config}}"
exec "$build/quorvel" "$@"
