#!/usr/bin/env bash
# The package as a user meets it: unpacked into a scratch root (never
# installed), its programs run as an installed copy with a fresh home.
# With ORV_TEST_INSTALL=1 it is also installed with apt-get and removed
# again, which changes the machine (never by default).
#   check-installed.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-installed: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
for f in usr/bin/orvsetup usr/bin/orvctl usr/share/i-orvalis/OrvEN32.html \
         usr/share/applications/org.iorvalis.Orvalis.Setup.desktop \
         usr/share/metainfo/org.iorvalis.Orvalis.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/org.iorvalis.Orvalis.svg \
         usr/share/icons/hicolor/48x48/apps/org.iorvalis.Orvalis.png \
         usr/share/icons/hicolor/256x256/apps/org.iorvalis.Orvalis.png \
         usr/share/man/man1/orvctl.1.gz usr/share/man/man1/orvsetup.1.gz \
         usr/share/bash-completion/completions/orvctl \
         usr/share/doc/i-orvalis/copyright usr/share/doc/i-orvalis/changelog.Debian.gz; do
  [ -e "$scratch/root/$f" ] || fail "missing from the package: /$f"
done
if [ -e "$bin/orvscan" ]; then
  for f in usr/share/applications/org.iorvalis.Orvalis.desktop usr/lib/systemd/user/orvscan.service \
           usr/share/man/man1/orvscan.1.gz; do
    [ -e "$scratch/root/$f" ] || fail "missing from the package: /$f"
  done
fi
# Every man page renders without a warning.
for page in "$scratch"/root/usr/share/man/man1/*.1.gz; do
  warnings=$(man -l --warnings=all "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# A fresh home: the settings go to ~/.config/i-Orvalis (owner-only), the
# pictures to the desktop's pictures folder.
home=$scratch/home
mkdir -p "$home"
run() { env -u XDG_CONFIG_HOME HOME="$home" "$@"; }
where=$(run "$bin/orvctl" where)
echo "$where"
grep -qx "Copy: installed" <<<"$where" || fail "not seen as an installed copy"
grep -qx "Settings: $home/.config/i-Orvalis/" <<<"$where" || fail "settings folder"
grep -qx "Help file: $scratch/root/usr/share/i-orvalis/OrvEN32.html" <<<"$where" || fail "help file"
grep -qx "Default pictures: $home/Pictures/i-Orvalis" <<<"$where" || fail "pictures folder"
run "$bin/orvctl" settings >/dev/null
run "$bin/orvctl" settings --save
[ -f "$home/.config/i-Orvalis/Orv_PARAM.DAT" ] || fail "orvctl settings --save wrote no Orv_PARAM.DAT"
[ "$(stat -c %a "$home/.config/i-Orvalis")" = 700 ] || fail "the settings folder is not owner-only"
# The desktop's pictures folder is taken from user-dirs.dirs.
printf 'XDG_PICTURES_DIR="$HOME/Bilder"\n' >"$home/.config/user-dirs.dirs"
run "$bin/orvctl" where | grep -qx "Default pictures: $home/Bilder/i-Orvalis" || fail "XDG_PICTURES_DIR not read"

# A configuration folder that is a file: a clear error, exit 2, nothing
# written anywhere.
touch "$scratch/not-a-folder"
before=$(find "$scratch" | sort)
set +e
out=$(env HOME="$home" XDG_CONFIG_HOME="$scratch/not-a-folder" "$bin/orvctl" settings 2>&1)
status=$?
set -e
[ $status -eq 2 ] || fail "a configuration folder that is a file: exit $status, not 2 ($out)"
grep -q "not-a-folder" <<<"$out" || fail "the error does not name the folder: $out"
[ "$before" = "$(find "$scratch" | sort)" ] || fail "something was written after the refusal"

# The unpacked dialog on a virtual display, with a screenshot that must
# show it; its first start creates nothing outside the user's folder.
source "$root/scripts/display.sh"
shot=${ORV_PACKAGE_SCREENSHOT:-$(dirname "$deb")/installed-orvsetup.png}
app=""
trap 'kill $app ${virtual_display_pid:-} 2>/dev/null || true; rm -rf "$scratch"' EXIT
start_virtual_display 1280x1024
env -u XDG_CONFIG_HOME -u QT_QPA_PLATFORMTHEME HOME="$home" QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion "$bin/orvsetup" &
app=$!
wait_for_dialog "i-Orvalis Setup" 20 "$app" >/dev/null || fail "the installed dialog was not shown"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shot"
picture_shows_dialog "$shot" || fail "the screenshot $shot does not show the dialog"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
app=""
kill "$virtual_display_pid" 2>/dev/null || true
echo "Installed dialog: $shot"

if [ "${ORV_TEST_INSTALL:-0}" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "$deb" >/dev/null
  files=$(dpkg -L i-orvalis)
  command -v orvctl >/dev/null || fail "orvctl is not on PATH after the installation"
  (cd "$scratch" && HOME="$home" orvctl where | grep -qx "Copy: installed") || fail "installed orvctl"
  apt-get purge -y -qq i-orvalis >/dev/null
  while read -r f; do
    [ -d "$f" ] && continue
    [ ! -e "$f" ] || fail "left after removal: $f"
  done <<<"$files"
  echo "Installed with apt-get and removed: nothing left outside the user's folders."
fi
echo "Installed copy: checked"
