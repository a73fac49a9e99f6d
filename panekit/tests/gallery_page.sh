# shellcheck shell=bash
# What the tests of panekit_gallery's pages share (sourced by
# controls_e2e.sh and lists_e2e.sh, inside xvfb-openbox). start_page starts
# the gallery on one page, which reports on stdout into $log and says it is
# ready only once it is on the screen, and waits for it: then $app is the
# program, $win the page's window and X, Y the page's client origin on the
# screen. Every wait is for a line or a state, bounded at $limit s of wall
# time however slowly the machine runs.

limit=120

cleanup() { kill "$app" 2>/dev/null || true; rm -f "$log"; }

# until_true <what> <command...>: waits until the command holds.
until_true() {
  local what=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    kill -0 "$app" 2>/dev/null || { echo "gallery exited early ($what)" >&2; cat "$log" >&2; return 1; }
    if ((SECONDS >= deadline)); then
      echo "$page page: not $what after $limit s" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.1
  done
}
said() { grep -qx "$1" "$log"; }
wait_line() { until_true "saying '$1'" said "$1"; }
ready() { grep -q "^$page ready at " "$log"; }
find_window() { win=$(xdotool search --onlyvisible --name "^Panekit $page\$" 2>/dev/null | head -1); [[ -n $win ]]; }

# start_page <panekit_gallery> <artifact dir> <page>
start_page() {
  local gallery=$1
  artifacts=$2
  page=$3
  mkdir -p "$artifacts"
  log=$(mktemp)
  "$gallery" "$page" >"$log" &
  app=$!
  trap cleanup EXIT
  until_true "ready" ready
  until_true "shown" find_window
  read -r X Y < <(sed -n "s/^$page ready at //p" "$log")
  echo "$page page's client area at $X,$Y"
}
