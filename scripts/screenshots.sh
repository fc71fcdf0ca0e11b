#!/usr/bin/env bash
# Pictures for review, drawn on a virtual display at 100 % and 200 % scale:
# every page of the options dialog (build/screenshots/100, .../200), the
# scanner's window beside them (scan-scanning, scan-camera-lost, scan-alarm,
# on a synthetic lavfi camera) and the schedule editor with a typical week (build/screenshots/period.png,
# period@2x.png). Fails when a picture does not show its dialog. Uses
# $ORV_BUILD_DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
cmake --build "$build" --target options_screenshots scan_screenshots period_screenshot >/dev/null
out="$build/screenshots"
mkdir -p "$out"

source "$root/scripts/display.sh"
trap 'kill ${virtual_display_pid:-} 2>/dev/null || true' EXIT
start_virtual_display 1600x1200

# A plain style and scale, whatever the caller's desktop settings.
export QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
for scale in 1 2; do
  QT_SCALE_FACTOR=$scale timeout 60 "$build/bin/options_screenshots" "$out/$((scale * 100))" 2>/dev/null
  QT_SCALE_FACTOR=$scale timeout 90 "$build/bin/scan_screenshots" "$out/$((scale * 100))" 2>/dev/null
done
QT_SCALE_FACTOR=1 timeout 30 "$build/bin/period_screenshot" "$out/period.png" 2>/dev/null
QT_SCALE_FACTOR=2 timeout 30 "$build/bin/period_screenshot" "$out/period@2x.png" 2>/dev/null
# Every picture shows its dialog, never an empty or black window.
blank=0
for picture in "$out"/*/*.png "$out"/*.png; do
  if ! picture_shows_dialog "$picture"; then
    echo "Not a picture of the dialog: $picture" >&2
    blank=1
  fi
done
[ "$blank" -eq 0 ] || exit 1
echo "Screenshots for review: $out"
