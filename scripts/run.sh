#!/usr/bin/env bash
# Sets everything up, builds, and starts the dialog. Without a display it
# starts the dialog on a virtual display, waits until it is drawn, saves a
# screenshot under build/ and says where; it fails, saying why, when the
# dialog does not show within 20 s or the picture does not show it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exe="$build/bin/orvsetup"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi

source "$root/scripts/display.sh"
shot="$build/orvsetup-screenshot.png"
rm -f "$shot"
app=""
trap 'kill $app ${virtual_display_pid:-} 2>/dev/null || true' EXIT
start_virtual_display 1280x1024
started=$(date +%s%N)
# The window goes to the virtual display in the style the picture check knows.
env -u QT_QPA_PLATFORMTHEME QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion "$exe" &
app=$!
wait_for_dialog "i-Orvalis Setup" 20 "$app" >/dev/null
shown=$(date +%s%N)
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shot"
if ! picture_shows_dialog "$shot"; then
  echo "The screenshot $shot does not show the dialog." >&2
  exit 1
fi
echo "No display: the dialog ran on the virtual display $DISPLAY (drawn $(((shown - started) / 1000000)) ms after its start)."
echo "Screenshot: $shot"
