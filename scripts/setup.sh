#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent: prints
# nothing and changes nothing when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # GUI and tests
  qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core xvfb xauth x11-apps xdg-utils
  # sound
  libasound2-dev libsndfile1-dev
  # pictures and fax data (netpbm's g3topbm is the independent T.4 decoder)
  libjpeg-dev libtiff-dev netpbm
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # real peers started by the tests
  python3 socat
)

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
