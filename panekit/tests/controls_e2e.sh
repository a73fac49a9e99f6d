#!/usr/bin/env bash
# Drives the controls page of panekit_gallery on a desktop (run inside
# xvfb-openbox): opens the combo box's list and closes it by a press
# outside it (the press goes nowhere else), hovers the tool bar until its
# tooltip shows, opens the overflow list, keeps a screen shot, picks a
# hidden item from the list, and closes the page. The page says a pop-up
# is open only once it is on the screen; the waits: gallery_page.sh.
# Usage: controls_e2e.sh <panekit_gallery> <artifact dir>
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=gallery_page.sh
source "$(dirname "$0")/gallery_page.sh"
start_page "$1" "$2" controls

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

# Hover the tool bar's first item (the bar: client 10,10 400x40). The
# tooltip follows a pause of the pointer over the item; should the page
# have missed the move, the pointer leaves the bar and comes back.
tip_after_hover() {
  if said "tooltip shown"; then return 0; fi
  if ((SECONDS >= next_hover)); then
    xdotool mousemove $((X + 560)) $((Y + 300))
    xdotool mousemove $((X + 80)) $((Y + 28))
    xdotool mousemove $((X + 85)) $((Y + 30))
    next_hover=$((SECONDS + 5))
  fi
  return 1
}
next_hover=0
until_true "showing the tooltip" tip_after_hover

# The overflow button at the bar's right end opens the hidden items.
xdotool mousemove $((X + 397)) $((Y + 30)) click 1
wait_line "overflow list open"
import -window root "$artifacts/panekit_controls.png"

# The list's second row (rows 38 high under the bar, from x 260): item 3.
xdotool mousemove $((X + 300)) $((Y + 50 + 1 + 38 + 19)) click 1
wait_line "tool bar item 3"
wait_line "overflow list closed"

# Alt+F4 closes the active window: activate the page, then close it.
ended() { ! kill -0 "$app" 2>/dev/null; }
close_page() {
  if ended; then return 0; fi
  if ((SECONDS >= next_close)); then
    timeout 20 xdotool windowactivate --sync "$win" 2>/dev/null && xdotool key alt+F4
    next_close=$((SECONDS + 25))
  fi
  ended
}
next_close=0
deadline=$((SECONDS + limit))
until close_page; do
  if ((SECONDS >= deadline)); then
    echo "controls page: still open after $limit s" >&2
    exit 1
  fi
  sleep 0.1
done
trap - EXIT
rm -f "$log"
wait "$app"
