#!/usr/bin/env bash
# The GUI thread's stalls of our programs while they wait on a silent peer
# (a device, a server), beside the same program idle: runs the end-to-end
# tests labelled gui-stall one at a time, each pinging its window every
# 20 ms (tests/support/GuiStall.h) for a longer idle anchor, and prints
# their figures. Goal: the longest stall under 100 ms on a quiet machine.
# Usage: GuiStall_bench.sh BUILD_DIR
set -euo pipefail
build=$1
report=$(mktemp)
trap 'rm -f "$report"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$build" && TARVO_GUI_STALL_REPORT=$report TARVO_GUI_STALL_IDLE_MS=10000 \
   ctest -L gui-stall -j1 --output-on-failure >/dev/null) || echo "gui-stall: some cases failed (see ctest -L gui-stall)"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %14s %10s %14s %10s\n' case "idle longest" "idle p99" "busy longest" "busy p99"
while read -r name idleLongest idleP99 busyLongest busyP99; do
  printf '%-34s %11s ms %7s ms %11s ms %7s ms\n' "$name" "$idleLongest" "$idleP99" "$busyLongest" "$busyP99"
done < "$report"
