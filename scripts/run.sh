#!/usr/bin/env bash
# Sets everything up, builds, and starts the dialog. Without a display it
# starts the dialog on a virtual display, saves a screenshot under build/
# and says where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exe="$build/bin/orvsetup"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi

shot="$build/orvsetup-screenshot.png"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break || sleep 0.1
done
DISPLAY=$display "$exe" &
app=$!
sleep 3
DISPLAY=$display xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shot"
echo "No display: the dialog ran on the virtual display $display."
echo "Screenshot: $shot"
