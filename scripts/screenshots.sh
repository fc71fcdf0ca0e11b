#!/usr/bin/env bash
# Pictures of the dialog's pages on a virtual display, at 100% and 200%
# scaling, into build/screenshots/ for review.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
cmake --build "$build" --target options_screenshots >/dev/null
display=":$((150 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break || sleep 0.1
done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/options_screenshots" "$build/screenshots/100"
DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$build/bin/options_screenshots" "$build/screenshots/200"
