#!/usr/bin/env bash
# Builds the Debian package i-orvalis from the existing build (build/, or
# $ORV_BUILD_DIR; built first when there is none) and checks it: desktop
# entries, AppStream metadata, lintian without an error. Prints the path
# of the package on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORV_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh" --package
if [ ! -f "$build/CPackConfig.cmake" ]; then
  bash "$root/scripts/build.sh"
fi
# Up to date after the build: only the installed data is checked.
cmake --build "$build" --target orv_install_data >/dev/null
rm -rf "$build/package"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
deb=$(ls "$build"/package/i-orvalis_*.deb)

desktop-file-validate "$root"/packaging/*.desktop
appstreamcli validate --no-net --no-color "$root"/packaging/*.metainfo.xml >/dev/null
# Errors fail the package; warnings and notes are shown.
lintian --allow-root --fail-on error --suppress-tags-from-file /dev/null "$deb"
echo "$deb"
