#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: unit, GUI (offscreen) and
# real-peer integration. Ends with ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh" --test
bash "$root/scripts/build.sh"
# Pictures of the dialog and the editor for review (not a test).
bash "$root/scripts/screenshots.sh" || echo "Screenshots could not be made."
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
