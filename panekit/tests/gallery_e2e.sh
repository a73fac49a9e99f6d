#!/usr/bin/env bash
# Drives panekit_gallery on a desktop (run inside xvfb-openbox): drags the
# main window by its painted caption (its shadow follows), presses its
# painted maximise box and waits for the window to fill the screen, keeps a
# screen shot, closes it with its painted close box and expects the program
# to end with 0. Every wait is for a state, bounded at 120 s of wall time.
# Usage: gallery_e2e.sh <panekit_gallery> <artifact dir>
set -euo pipefail
gallery=$1
artifacts=$2
mkdir -p "$artifacts"

# A compositing manager, so the shadows show translucent.
xcompmgr &
comp=$!
"$gallery" &
app=$!
cleanup() { kill "$comp" "$app" 2>/dev/null || true; }
trap cleanup EXIT

# Waits until the shell condition holds.
limit=120
until_true() {
  local what=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    kill -0 "$app" 2>/dev/null || { echo "gallery exited early ($what)" >&2; return 1; }
    if ((SECONDS >= deadline)); then
      echo "gallery: not $what after $limit s" >&2
      return 1
    fi
    sleep 0.1
  done
}

find_window() { win=$(xdotool search --name '^Panekit gallery$' 2>/dev/null | head -1); [[ -n $win ]]; }
until_true "shown" find_window
geometry() { eval "$(xdotool getwindowgeometry --shell "$win")"; }
until_true "mapped" bash -c "xdotool getwindowgeometry '$win' >/dev/null 2>&1"
geometry
x0=$X y0=$Y
echo "main window at $X,$Y ${WIDTH}x$HEIGHT"

# Drag by the caption band, clear of the boxes.
xdotool mousemove $((X + 200)) $((Y + 12))
xdotool mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((X + 200 + step * 20)) $((Y + 12 + step * 10)); sleep 0.05; done
xdotool mouseup 1
moved() { geometry; [[ $X -ne $x0 || $Y -ne $y0 ]]; }
until_true "moved" moved
echo "moved to $X,$Y"

# The shadow follows the window manager's move: a window of the program
# 10 pixels around the main window.
shadowed() {
  geometry
  local want="$((X - 10)),$((Y - 10)) $((WIDTH + 20))x$((HEIGHT + 20))"
  for w in $(xdotool search --pid "$app" 2>/dev/null); do
    local g
    g=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Position/{p=$2} /Geometry/{s=$2} END{print p, s}')
    [[ $g == "$want" ]] && return 0
  done
  return 1
}
until_true "shadowed where it moved" shadowed

# The maximise box: the second box from the right, 34 wide (caption 23 x 3 / 2).
# The window then fills the screen (openbox has no panel: the work area is
# the whole screen).
eval "$(xdotool getdisplaygeometry --shell)"
screen_w=$WIDTH screen_h=$HEIGHT
geometry
xdotool mousemove $((X + WIDTH - 2 - 34 - 17)) $((Y + 12))
xdotool click 1
fills() { geometry; [[ $X -le 0 && $Y -le 0 && $((X + WIDTH)) -ge $screen_w && $((Y + HEIGHT)) -ge $screen_h ]]; }
until_true "filling the ${screen_w}x$screen_h screen" fills
echo "maximise box: now $X,$Y ${WIDTH}x$HEIGHT"
sleep 0.5  # let the last paint land before the shot
import -window root "$artifacts/panekit_main.png"

# The close box: the rightmost.
geometry
xdotool mousemove $((X + WIDTH - 2 - 17)) $((Y + 12))
xdotool click 1
closing=$((SECONDS + limit))
while kill -0 "$app" 2>/dev/null; do
  if ((SECONDS >= closing)); then
    echo "gallery: still open $limit s after the close" >&2
    exit 1
  fi
  sleep 0.1
done
trap - EXIT
kill "$comp" 2>/dev/null || true
wait "$app"
