#!/usr/bin/env bash
# Drives the lists page of panekit_gallery on a desktop (run inside
# xvfb-openbox): wheels the 100,000-row list down, sorts it by a click on
# its "Number" column header, clicks a row, turns to the next page with the
# page bar, presses a button cell of the button list, keeps a screen shot
# and closes the page. The waits: gallery_page.sh.
# Usage: lists_e2e.sh <panekit_gallery> <artifact dir>
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=gallery_page.sh
source "$(dirname "$0")/gallery_page.sh"
start_page "$1" "$2" lists
said_like() { grep -q "$1" "$log"; }

# The list: client 10,10 700x460; header 30 high inside a 1-pixel frame,
# rows 24 high below it. A wheel turn sent as the page first shows can go
# missing on a busy machine (as a first hover can on the controls page):
# the wheel turns again after 5 s without a scroll; any scroll serves.
scrolled() { said_like "^scroll position [1-9]"; }
scrolled_or_5s_later() { scrolled || ((SECONDS - turned >= 5)); }
wheel_until_scrolled() {
  local deadline=$((SECONDS + limit))
  until scrolled; do
    if ((SECONDS >= deadline)); then
      echo "lists page: not scrolled after $limit s" >&2
      cat "$log" >&2
      return 1
    fi
    xdotool mousemove $((X + 300)) $((Y + 200)) click 5
    turned=$SECONDS
    until_true "scrolled" scrolled_or_5s_later
  done
}
wheel_until_scrolled

# The "Number" column (header x 111 to 221) sorts ascending: the row whose
# number is 0 (value 99999) comes to the top.
xdotool mousemove $((X + 10 + 1 + 165)) $((Y + 10 + 15)) click 1
wait_line "top row 99999"

xdotool mousemove $((X + 300)) $((Y + 10 + 31 + 12)) click 1
until_true "clicked" said_like "^left click row "

# The page bar runs along the list's bottom (y 435 to 459 in the list);
# its group is centred: "Next" from x 391 to 411 of the bar, which starts
# at x 1.
xdotool mousemove $((X + 10 + 1 + 401)) $((Y + 10 + 435 + 12)) click 1
wait_line "page 2"

# The button list at 720,10: "Play" buttons in its column [151, 241].
xdotool mousemove $((X + 720 + 1 + 190)) $((Y + 10 + 31 + 12)) click 1
wait_line "command 5001 row 0"
sleep 0.5  # let the last paint land before the shot
import -window root "$artifacts/panekit_lists.png"

# Alt+F4 closes the active window, which the clicks have made the page's.
# It is not activated again: for the active window, xdotool's --sync
# returns before openbox has handled the request, and an Alt+F4 sent in
# that moment was lost (3 in 72 runs on a machine twice busy).
active() { [[ $(xdotool getactivewindow 2>/dev/null) == "$win" ]]; }
until_true "active" active
xdotool key alt+F4
closing=$((SECONDS + limit))
while kill -0 "$app" 2>/dev/null; do
  if ((SECONDS >= closing)); then
    echo "lists page: still open $limit s after the close" >&2
    exit 1
  fi
  sleep 0.1
done
trap - EXIT
rm -f "$log"
wait "$app"
