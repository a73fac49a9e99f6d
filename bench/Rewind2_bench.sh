#!/usr/bin/env bash
# Rewind2's record server client: listing (Rewind2_bench.cpp, with its own
# anchor and goal line) and four parallel downloads from the simulated
# record server, beside nginx serving the same four files with sendfile to
# curl --parallel on loopback. The downloads run in turns, five rounds, the
# first to go alternating; goal: at least 0.5 of curl's MB/s, the goal line
# over the rounds' ratios (ours / curl of the same round).
# Usage: bench/Rewind2_bench.sh build/bench/bench/Rewind2_bench
set -euo pipefail
bench=${1:-build/bench/bench/Rewind2_bench}
dir=${REWIND2_BENCH_DIR:-/tmp/rewind2_bench}
rounds=5
"$bench" "$dir"
files=$(find "$dir/server" -name '*.h264' | sort)
work=$(mktemp -d)
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
port=18091
cat > "$work/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  server {
    listen 127.0.0.1:$port;
    root $(dirname "$(echo "$files" | head -1)");
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
for i in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break || sleep 0.1
done
args=()
n=0
for f in $files; do
  n=$((n + 1))
  name=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$(basename "$f")")
  args+=(-o "$work/out$n" "http://127.0.0.1:$port/$name")
done
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
worker=$(pgrep -P "$(cat "$work/nginx.pid")" | head -1)
hz=$(getconf CLK_TCK)
curl_round() {
  rm -f "$work"/out*
  before=$(cpu_of "$worker")
  /usr/bin/time -o "$work/time" -f "%e %U %S" curl -s --no-progress-meter --parallel --parallel-max 4 "${args[@]}"
  out=$(cat "$work/time")
  after=$(cpu_of "$worker")
  size=$(cat "$work"/out* | wc -c)
  python3 - "$out" "$before" "$after" "$hz" "$size" <<'PY'
import sys
elapsed, user, sys_ = (float(x) for x in sys.argv[1].split())
nginx_cpu = (float(sys.argv[3]) - float(sys.argv[2])) / float(sys.argv[4])
size = float(sys.argv[5])
cpu = user + sys_ + nginx_cpu
print(f"4 parallel downloads of 512 MiB: nginx sendfile + curl --parallel {size/1e6:.0f} MB in {elapsed:.2f} s = "
      f"{size/1e6/elapsed:.0f} MB/s, CPU {cpu/(size/1e9):.2f} s/GB (nginx + curl)")
PY
}
ours_round() { "$bench" "$dir" download; }
for round in $(seq 1 "$rounds"); do
  if ((round % 2)); then
    ours_round
    curl_round
  else
    curl_round
    ours_round
  fi
done | tee "$work/rounds"
/usr/bin/python3 - "$work/rounds" "$(dirname "$0")" <<'PY'
import re
import sys
sys.path.insert(0, sys.argv[2])
from bench_goal import goal
rates = {"rewind2": [], "nginx": []}
for line in open(sys.argv[1]):
    m = re.match(r"4 parallel downloads of 512 MiB: (rewind2|nginx) .* = (\d+) MB/s", line)
    if m:
        rates[m.group(1)].append(float(m.group(2)))
goal("rewind2 4 parallel downloads", "ours_per_curl",
     [ours / curl for ours, curl in zip(rates["rewind2"], rates["nginx"]) if curl > 0], at_least=0.5)
PY
