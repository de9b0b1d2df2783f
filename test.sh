#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and runs every test suite: the C++ suites (CTest),
# the page's unit tests (Vitest) and the end-to-end tests in Chromium against `quorvel --serve`.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
build=${QUORVEL_BUILD_DIR:-build}
jobs=${QUORVEL_JOBS:-$(nproc)}

# CI builds with warnings as errors.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

# Window tests need a display; run the whole CTest set under a virtual one.
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ -f ui/package.json ]; then
  # The page's wire types are checked against the samples the C++ test WireSamples wrote.
  samples="$(cd "$build" && pwd)/wire_samples"
  (cd ui && npm run check && QUORVEL_WIRE_SAMPLES="$samples" npm test)
  if grep -q '"e2e"' ui/package.json; then
    # The build puts the executable at the top of the build folder, relative or absolute.
    bin="$(cd "$build" && pwd)/quorvel"
    (cd ui && QUORVEL_BIN="$bin" npm run e2e)
  fi
fi
echo "all tests passed"
