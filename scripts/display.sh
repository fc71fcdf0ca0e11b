# Virtual display helpers of scripts/run.sh and scripts/screenshots.sh
# (sourced, not run). They need Xvfb, xwininfo and xwd (x11-utils, x11-apps)
# and netpbm.

# Starts Xvfb on a free display of the given size (e.g. 1280x1024) and sets
# DISPLAY (exported) and virtual_display_pid. Fails, saying why, when the
# server does not come up within 10 s.
start_virtual_display() {
  local fifo number=""
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # Xvfb picks a free display itself and writes its number once it accepts
  # clients; if it dies first, the read ends at once.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  virtual_display_pid=$!
  read -r -t 10 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "The virtual display (Xvfb) did not start." >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# Whether a picture (PNG, or PNM on standard input with "-") shows the
# dialog: more than one colour, and a good part of it the window colour of
# the dialog's style. A black screen, or a window mapped but not painted
# yet, is one colour.
picture_shows_dialog() {
  local colours
  if [ "$1" = "-" ]; then
    colours=$(ppmhist -noheader 2>/dev/null)
  else
    colours=$(pngtopnm "$1" 2>/dev/null | ppmhist -noheader 2>/dev/null)
  fi
  [ "$(printf '%s\n' "$colours" | grep -c .)" -ge 2 ] || return 1
  # "r g b luminance count": the window colour on at least 2000 pixels.
  printf '%s\n' "$colours" | awk -v r="$dialog_window_rgb" '
    BEGIN { split(r, c, " ") }
    $1 == c[1] && $2 == c[2] && $3 == c[3] && $5 >= 2000 { found = 1 }
    END { exit !found }'
}

# The window colour of the Fusion style, the style of a Qt program without
# a desktop.
dialog_window_rgb="239 239 239"

# Waits, at most the given seconds, until a window of the given title is
# mapped and shows the dialog (its first paint), and
# prints the window's id. Gives up early when the process of the given pid
# ends. Fails, saying which step did not come, otherwise.
wait_for_dialog() {
  local title=$1 seconds=$2 pid=$3 id="" deadline
  deadline=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "The dialog ended before it was shown." >&2
      return 1
    fi
    if [ -z "$id" ]; then
      # Qt has hidden windows of the same name: the mapped one is the dialog.
      for candidate in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\"" 'index($0, t) { print $1 }'); do
        if xwininfo -id "$candidate" 2>/dev/null | grep -q "Map State: IsViewable"; then
          id=$candidate
          break
        fi
      done
    fi
    if [ -n "$id" ] && xwd -id "$id" -silent 2>/dev/null | xwdtopnm 2>/dev/null | picture_shows_dialog -; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  if [ -z "$id" ]; then
    echo "The dialog's window (\"$title\") was not on the screen after $seconds s." >&2
  else
    echo "The dialog's window was mapped but not drawn after $seconds s." >&2
  fi
  return 1
}
