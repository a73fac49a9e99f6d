#!/usr/bin/env bash
# How long each program of ours takes from SIGTERM to its end while it is
# busy (a download, a conversion, a live stream, a wait on another
# program), beside the same program ended idle: runs the tests labelled
# term-exit one at a time, ROUNDS times each (tests/support/TermExit.h),
# and prints the median and range per program. Goal: every busy stop
# within 5 s.
# Usage: TermExit_bench.sh BUILD_DIR [ROUNDS]    (3 rounds unless given)
set -euo pipefail
build=$1
rounds=${2:-3}
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Of the end-to-end test programs that hold other cases, only the one that
# stops the program while busy runs (their other cases take minutes).
cases='*Sigterm*:FwpushDesktop.*:Rewind2Desktop.ARecordFileOfTheCommandLinePlays'
echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$build" && TARVO_TERM_EXIT_REPORT=$report GTEST_FILTER=$cases \
   ctest -L term-exit -j1 --repeat until-fail:"$rounds" --output-on-failure >/dev/null) ||
  echo "term-exit: some cases failed (see ctest -L term-exit)"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$report" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from bench_goal import goal, spread
busy, idle = {}, {}  # program: its rounds' seconds
for line in open(sys.argv[1]):
    program, busy_ms, idle_ms = line.split()
    busy.setdefault(program, []).append(int(busy_ms) / 1000)
    if int(idle_ms) >= 0:
        idle.setdefault(program, []).append(int(idle_ms) / 1000)
programs = ("client", "relayhub", "vaulthost", "fwpush", "rewind2", "rewind3", "convbox", "clockset", "broadcast",
            "patchrun")
def figure(rounds):
    return f"{spread(rounds)} s" if rounds else "-"
print(f"{'program':10s} {'rounds':>7s} {'busy: median [range]':24s} idle: median [range]")
for program in programs:
    print(f"{program:10s} {len(busy.get(program, [])):7d} {figure(busy.get(program, [])):24s} "
          f"{figure(idle.get(program, []))}")
for program in programs:
    goal(f"term-exit {program}", "busy_s", busy.get(program, []), at_most=5)
PY
