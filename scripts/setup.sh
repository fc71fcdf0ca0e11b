#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent: prints
# nothing and changes nothing when everything is already there.
#   setup.sh          what building and running the program needs
#   setup.sh --package  that, plus the tools that build and check the package
#   setup.sh --test   that, plus the servers the tests start as real peers
#                     (mail, FTP, SOCKS, HTTP proxy, D-Bus mock): a user who
#                     only runs the program never gets a proxy daemon
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ccache
  # GUI and tests
  qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core xvfb xauth x11-apps x11-utils xdg-utils
  # sound
  libasound2-dev libsndfile1-dev
  # icons of an installed copy, drawn from the SVG at build time
  librsvg2-bin
  # pictures and fax data (netpbm's g3topbm is the independent T.4 decoder)
  libjpeg62-turbo-dev libtiff-dev netpbm libcairo2-dev libfontconfig-dev
  # the scanner's cameras (V4L2, network cameras, video files)
  libavformat-dev libavdevice-dev libavcodec-dev libswscale-dev
  # network clients, NetworkManager, desktop proxy settings
  libcurl4-openssl-dev libnm-dev libglib2.0-dev gsettings-desktop-schemas
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # real peers started by the tests
  python3 socat
)
# The Debian package and its checks (scripts/package.sh; the test command
# builds and checks the package too).
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--package" ]; then
  packages+=(file dpkg-dev lintian desktop-file-utils appstream)
fi
if [ "${1:-}" = "--test" ]; then
  packages+=(
    # servers and tools the tests start on loopback, never the program
    python3-aiosmtpd python3-pyftpdlib python3-openssl openssl curl
    microsocks dante-server tinyproxy
    dbus-daemon python3-dbusmock
    libjpeg-turbo-progs
    # glib-compile-schemas: the tests build their own GSettings schemas
    libglib2.0-bin
    # dbus-launch: the test that no bus daemon is started needs one that could be
    dbus-x11
    # recordings made at test time and the RTSP camera
    ffmpeg gir1.2-gst-rtsp-server-1.0 python3-gi
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
