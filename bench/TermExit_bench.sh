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

# "median s [least-most]" of the times in ms on stdin, "-" without any.
summary() {
  sort -n | awk 'NF { v[++n] = $1 }
    END {
      if (n == 0) { print "-"; exit }
      m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "%.2f s [%.2f-%.2f]\n", m / 1000, v[1] / 1000, v[n] / 1000
    }'
}

printf '%-10s %7s %-24s %-24s %s\n' program rounds "busy: median [range]" "idle: median [range]" "goal <= 5 s"
for program in client relayhub vaulthost fwpush rewind2 rewind3 convbox clockset broadcast patchrun; do
  busy=$(awk -v p="$program" '$1 == p { print $2 }' "$report")
  idle=$(awk -v p="$program" '$1 == p && $3 >= 0 { print $3 }' "$report")
  n=$(printf '%s' "$busy" | grep -c . || true)
  if [[ $n -eq 0 ]]; then
    goal="no figure"
  elif [[ $(sort -n <<<"$busy" | tail -1) -le 5000 ]]; then
    goal=met
  else
    goal=missed
  fi
  printf '%-10s %7s %-24s %-24s %s\n' "$program" "$n" "$(summary <<<"$busy")" "$(summary <<<"$idle")" "$goal"
done
