#!/usr/bin/env bash
# Drives the controls page of panekit_gallery on a desktop (run inside
# xvfb-openbox): opens the combo box's list and closes it by a press
# outside it (the press goes nowhere else), hovers the tool bar until its
# tooltip shows, opens the overflow list, keeps a screen shot, picks a
# hidden item from the list, and closes the page. The page reports on
# stdout; every wait is for a line or a state, bounded at 60 s.
# Usage: controls_e2e.sh <panekit_gallery> <artifact dir>
set -euo pipefail
gallery=$1
artifacts=$2
mkdir -p "$artifacts"
log=$(mktemp)

"$gallery" controls >"$log" &
app=$!
cleanup() { kill "$app" 2>/dev/null || true; rm -f "$log"; }
trap cleanup EXIT

until_true() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    kill -0 "$app" 2>/dev/null || { echo "gallery exited early ($what)" >&2; cat "$log" >&2; return 1; }
    sleep 0.1
  done
  echo "controls page: not $what after 60 s" >&2
  cat "$log" >&2
  return 1
}
said() { grep -qx "$1" "$log"; }
wait_line() { until_true "saying '$1'" said "$1"; }

find_window() { win=$(xdotool search --name '^Panekit controls$' 2>/dev/null | head -1); [[ -n $win ]]; }
until_true "shown" find_window
ready() { grep -q "^controls ready at " "$log"; }
until_true "ready" ready
# The page's client origin on the screen, as the page tells it.
read -r X Y < <(sed -n 's/^controls ready at //p' "$log")
echo "controls page's client area at $X,$Y"

# The combo box (client 10,70 180x24): open its list, then press on the
# page beside it: the list closes and the page hears nothing.
xdotool mousemove $((X + 100)) $((Y + 82)) click 1
wait_line "combo list open"
xdotool mousemove $((X + 560)) $((Y + 300)) click 1
wait_line "combo list closed"
if said "page press" || grep -q "^combo pick" "$log"; then
  echo "the press that closed the list went on" >&2
  cat "$log" >&2
  exit 1
fi

# Hover the tool bar's first item (the bar: client 10,10 400x40).
xdotool mousemove $((X + 80)) $((Y + 28))
xdotool mousemove $((X + 85)) $((Y + 30))
wait_line "tooltip shown"

# The overflow button at the bar's right end opens the hidden items.
xdotool mousemove $((X + 397)) $((Y + 30)) click 1
wait_line "overflow list open"
sleep 0.5  # let the last paint land before the shot
import -window root "$artifacts/panekit_controls.png"

# The list's second row (rows 38 high under the bar, from x 260): item 3.
xdotool mousemove $((X + 300)) $((Y + 50 + 1 + 38 + 19)) click 1
wait_line "tool bar item 3"
wait_line "overflow list closed"

xdotool windowactivate --sync "$win" key alt+F4
for _ in $(seq 600); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
trap - EXIT
rm -f "$log"
wait "$app"
