#!/usr/bin/env bash
# Fwpush's file server beside nginx on the same files, in the same run:
# 1 GiB to curl (MB/s, CPU s/GB of server and client), 4 KiB files under
# wrk with 64 connections closed after each request (also with both of
# Fwpush's logs at level 7, a second server of ours), and 200 parallel
# 16 MiB downloads (aggregate, slowest and fastest). Three rounds; in each,
# every case runs on each server in turns, the one going first turning
# each round. Figures: medians with the range over the rounds. Goal: in
# every case at least 0.5 of nginx's rate (MB/s, requests/s, aggregate
# MB/s), each round's ours over the nginx of the same round.
# Usage: bench/Fwpush_bench.sh build/bench/bench/Fwpush_bench_host
set -euo pipefail
host=${1:-build/bench/bench/Fwpush_bench_host}
work=$(mktemp -d)
rounds=3
fw_pid=
fwlog_pid=
cleanup() {
  kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true
  [ -n "$fw_pid" ] && kill "$fw_pid" 2>/dev/null || true
  [ -n "$fwlog_pid" ] && kill "$fwlog_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root"
# nginx's workers run as another user: they must reach the files.
chmod 755 "$work" "$work/root"
head -c $((1 << 30)) /dev/urandom > "$work/root/big.bin"
head -c 4096 /dev/urandom > "$work/root/small.bin"
head -c $((16 << 20)) /dev/urandom > "$work/root/mid.bin"
chmod 644 "$work/root"/*
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon on;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/root;
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
wait_port() { for _ in $(seq 600); do curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$1/small.bin" && return 0; sleep 0.1; done; return 1; }
wait_port "$nginx_port" || { echo "nginx did not start" >&2; exit 1; }
hz=$(getconf CLK_TCK)
# CPU seconds of a process and its threads (and children for nginx's workers).
cpu_of() {
  local total=0
  for p in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done
  echo "$total"
}

# One of our servers on a free port, serving until its input (fw_in) is
# closed; its port and pid in fw_port and fw_pid.
start_fwpush() {  # name [--logs LOGFILE]
  local out=$work/$1.out
  shift
  fw_port=$(free_port)
  exec {fw_in}> >("$host" "$work/root" "$fw_port" "$@" > "$out")
  for _ in $(seq 600); do grep -q ready "$out" 2>/dev/null && break; sleep 0.1; done
  fw_pid=$(pgrep -f "Fwpush_bench_host $work/root $fw_port" | head -1)
}
# Waits for a server whose input is closed to end.
wait_end() { for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done; }

# Each case prints its line and appends "round case server figures..." to
# the results.
results=$work/results
big() {  # name port pids...
  local name=$1 port=$2; shift 2
  local before after out
  before=$(cpu_of "$@")
  out=$( { /usr/bin/time -f "%e %U %S" curl -s -o /dev/null -w "%{size_download}\n" "http://127.0.0.1:$port/big.bin"; } 2>&1 )
  after=$(cpu_of "$@")
  python3 - "$name" "$out" "$before" "$after" "$hz" "$round" "$results" <<'PY'
import sys
name = sys.argv[1]
v = sys.argv[2].split()
size, elapsed, user, sys_ = float(v[0]), float(v[1]), float(v[2]), float(v[3])
server = (float(sys.argv[4]) - float(sys.argv[3])) / float(sys.argv[5])
rate, cpu, server_cpu = size / 1e6 / elapsed, (server + user + sys_) / (size / 1e9), server / (size / 1e9)
print(f"{name:24s} 1 GiB to curl: {rate:7.0f} MB/s, CPU {cpu:.2f} s/GB (server {server_cpu:.2f})")
with open(sys.argv[7], "a") as results:
    print(sys.argv[6], "big", name, rate, cpu, server_cpu, sep="|", file=results)
PY
}
small() {  # name port
  local rps
  rps=$(wrk -t 4 -c 64 -d 10s -H 'Connection: close' "http://127.0.0.1:$2/small.bin" | awk '/Requests\/sec/ {print $2}')
  printf "%-24s 4 KiB, wrk -c 64, close: %8.0f requests/s\n" "$1" "$rps"
  echo "$round|small|$1|$rps" >> "$results"
}
parallel() {  # name port
  local cfg=$work/parallel.cfg
  : > "$cfg"
  for i in $(seq 200); do printf 'url = "http://127.0.0.1:%s/mid.bin"\noutput = "/dev/null"\n' "$2" >> "$cfg"; done
  local start end
  start=$(date +%s.%N)
  curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max 200 -w '%{time_total}\n' -K "$cfg" > "$work/times"
  end=$(date +%s.%N)
  python3 - "$1" "$start" "$end" "$work/times" "$round" "$results" <<'PY'
import sys
name, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
t = [float(x) for x in open(sys.argv[4]).read().split()]
total = 200 * 16 * 2**20
print(f"{name:24s} 200 x 16 MiB parallel: {total/1e6/(end-start):7.0f} MB/s aggregate, "
      f"slowest {max(t):.2f} s, fastest {min(t):.2f} s ({len(t)} done)")
with open(sys.argv[6], "a") as results:
    print(sys.argv[5], "parallel", name, total / 1e6 / (end - start), max(t), min(t), sep="|", file=results)
PY
}
# Runs a case on the servers named after it in turns, the order turned by
# the round.
in_turns() {  # case server...
  local case=$1
  shift
  local servers=("$@") k
  for ((k = 0; k < $#; k++)); do
    case ${servers[(round + k) % $#]} in
      nginx) "$case" nginx "$nginx_port" $nginx_pids ;;
      fwpush) "$case" fwpush "$fw_port" "$fw_pid" ;;
      fwpush-logs) "$case" "fwpush, logs at level 7" "$fwlog_port" "$fwlog_pid" ;;
    esac
  done
}

nginx_pids=$(cat "$work/nginx.pid"; pgrep -P "$(cat "$work/nginx.pid")")
start_fwpush fwlog --logs "$work/HTTPServerLOG.TXT"
fwlog_in=$fw_in fwlog_port=$fw_port fwlog_pid=$fw_pid
start_fwpush fw
: > "$results"
for round in $(seq "$rounds"); do
  echo "round $round (load $(cut -d' ' -f1 /proc/loadavg))"
  in_turns big nginx fwpush
  in_turns small nginx fwpush fwpush-logs
  in_turns parallel nginx fwpush
done
exec {fw_in}>&- {fwlog_in}>&-
wait_end "$fw_pid"
wait_end "$fwlog_pid"
fw_pid= fwlog_pid=

python3 - "$results" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from bench_goal import goal, spread
figures = {}  # (case, server): a list of figures per round
for line in open(sys.argv[1]):
    _, case, server, *values = line.rstrip("\n").split("|")
    figures.setdefault((case, server), []).append([float(v) for v in values])
def rounds(case, server, i=0):
    return [r[i] for r in figures[(case, server)]]
def per_nginx(case, server):
    return [ours / nginx for ours, nginx in zip(rounds(case, server), rounds(case, "nginx"))]
ours, logs = "fwpush", "fwpush, logs at level 7"
print(f"over {len(rounds('big', 'nginx'))} rounds, median [least-most]:")
for server in ("nginx", ours):
    print(f"{server:24s} 1 GiB to curl: {spread(rounds('big', server), 0)} MB/s, "
          f"CPU {spread(rounds('big', server, 1))} s/GB (server {spread(rounds('big', server, 2))})")
for server in ("nginx", ours, logs):
    print(f"{server:24s} 4 KiB, wrk -c 64, close: {spread(rounds('small', server), 0)} requests/s")
for server in ("nginx", ours):
    print(f"{server:24s} 200 x 16 MiB parallel: {spread(rounds('parallel', server), 0)} MB/s aggregate, "
          f"slowest {spread(rounds('parallel', server, 1))} s, fastest {spread(rounds('parallel', server, 2))} s")
goal("fwpush 1 GiB to curl", "ours_per_nginx", per_nginx("big", ours), at_least=0.5)
goal("fwpush 4 KiB, wrk -c 64, close", "ours_per_nginx", per_nginx("small", ours), at_least=0.5)
goal("fwpush 4 KiB, wrk -c 64, close, logs at level 7", "ours_per_nginx", per_nginx("small", logs), at_least=0.5)
goal("fwpush 200 x 16 MiB parallel", "ours_per_nginx", per_nginx("parallel", ours), at_least=0.5)
PY
