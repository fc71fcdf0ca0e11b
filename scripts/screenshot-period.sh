#!/usr/bin/env bash
# Saves pictures of the schedule editor ("Scanning period") with a typical
# week, drawn on a virtual display at 100 % and 200 % scale:
#   build/screenshots/period.png and build/screenshots/period@2x.png
# Uses $ORV_BUILD_DIR (default build/) and builds the program when needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target period_screenshot
exe="$build/bin/period_screenshot"
out="$build/screenshots"
mkdir -p "$out"

display=":$((90 + RANDOM % 100))"
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=":$((90 + RANDOM % 100))"; done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break || sleep 0.1
done

# A plain style and scale, whatever the caller's desktop settings.
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
QT_SCALE_FACTOR=1 timeout 30 "$exe" "$out/period.png"
QT_SCALE_FACTOR=2 timeout 30 "$exe" "$out/period@2x.png"
