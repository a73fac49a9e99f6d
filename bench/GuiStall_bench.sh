#!/usr/bin/env bash
# The GUI thread's stalls of our programs while they wait on a silent peer
# (a device, a server), beside the same program idle: runs the end-to-end
# tests labelled gui-stall one at a time, each pinging its window every
# 20 ms (tests/support/GuiStall.h) for a longer idle anchor before its busy
# measure, ROUNDS passes over them all (3 unless given). Prints per case
# the longest answer and the 99th percentile, idle and busy, as median
# [least-most] over the rounds, and a goal line per case. Goal: the longest
# stall while busy under 100 ms on a quiet machine. A case named "*-exit"
# measures instead how long the program takes to end while a worker of its
# windows waits on the silent peer, beside the same program ended idle (one
# figure each, in the longest and p99 columns): its goal is the busy end no
# more than 100 ms longer than the idle one.
# Usage: GuiStall_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$1
rounds=${2:-3}
report=$(mktemp)
trap 'rm -f "$report"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  (cd "$build" && TARVO_GUI_STALL_REPORT=$report TARVO_GUI_STALL_IDLE_MS=10000 \
     ctest -L gui-stall -j1 --output-on-failure >/dev/null) ||
    echo "gui-stall round $round: some cases failed (see ctest -L gui-stall)"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$report" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from bench_goal import goal, spread
cases = {}  # case: its rounds' [idle longest, idle p99, busy longest, busy p99] in ms
for line in open(sys.argv[1]):
    name, *figures = line.split()
    cases.setdefault(name, []).append([float(f) for f in figures])
def rounds(name, i):
    return [r[i] for r in cases[name]]
print(f"{'case':34s} {'rounds':>6s}  {'idle longest ms':22s} {'idle p99 ms':22s} {'busy longest ms':22s} busy p99 ms")
for name in cases:
    print(f"{name:34s} {len(cases[name]):6d}  " + "".join(f"{spread(rounds(name, i), 1):23s}" for i in range(3))
          + spread(rounds(name, 3), 1))
for name in cases:
    if name.endswith("-exit"):
        # Each round's end while busy beside that round's idle end.
        over = [busy - idle for idle, busy in zip(rounds(name, 0), rounds(name, 2))]
        goal(f"gui-stall {name}", "busy_end_over_idle_ms", over, at_most=100)
    else:
        goal(f"gui-stall {name}", "busy_longest_ms", rounds(name, 2), at_most=100)
PY
