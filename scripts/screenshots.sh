#!/usr/bin/env bash
# Pictures for review, drawn on a virtual display at 100 % and 200 % scale:
# every page of the options dialog (build/screenshots/100, .../200) and the
# schedule editor with a typical week (build/screenshots/period.png,
# period@2x.png). Uses $ORV_BUILD_DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
cmake --build "$build" --target options_screenshots period_screenshot >/dev/null
out="$build/screenshots"
mkdir -p "$out"

display=":$((90 + RANDOM % 100))"
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=":$((90 + RANDOM % 100))"; done
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break || sleep 0.1
done

# A plain style and scale, whatever the caller's desktop settings.
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
for scale in 1 2; do
  QT_SCALE_FACTOR=$scale timeout 60 "$build/bin/options_screenshots" "$out/$((scale * 100))" 2>/dev/null
done
QT_SCALE_FACTOR=1 timeout 30 "$build/bin/period_screenshot" "$out/period.png" 2>/dev/null
QT_SCALE_FACTOR=2 timeout 30 "$build/bin/period_screenshot" "$out/period@2x.png" 2>/dev/null
echo "Screenshots for review: $out"
