#!/usr/bin/env bash
# Fwpush's file server beside nginx on the same files, in the same run:
# 1 GiB to curl (MB/s, CPU s/GB of server and client), 4 KiB files under
# wrk with 64 connections closed after each request (also with both of
# Fwpush's logs at level 7), and 200 parallel 16 MiB downloads (aggregate,
# slowest and fastest). Usage: bench/Fwpush_bench.sh build/bench/bench/Fwpush_bench_host
set -euo pipefail
host=${1:-build/bench/bench/Fwpush_bench_host}
work=$(mktemp -d)
fw_pid=
cleanup() {
  kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true
  [ -n "$fw_pid" ] && kill "$fw_pid" 2>/dev/null || true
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

start_fwpush() {
  fw_port=$(free_port)
  exec 3> >("$host" "$work/root" "$fw_port" "$@" > "$work/fw.out")
  fw_pid=$!
  for _ in $(seq 600); do grep -q ready "$work/fw.out" 2>/dev/null && break; sleep 0.1; done
  fw_pid=$(pgrep -f "Fwpush_bench_host $work/root $fw_port" | head -1)
}
stop_fwpush() { exec 3>&-; for _ in $(seq 100); do kill -0 "$fw_pid" 2>/dev/null || break; sleep 0.1; done; fw_pid=; }

big() {  # name port pids...
  local name=$1 port=$2; shift 2
  local before after out
  before=$(cpu_of "$@")
  out=$( { /usr/bin/time -f "%e %U %S" curl -s -o /dev/null -w "%{size_download}\n" "http://127.0.0.1:$port/big.bin"; } 2>&1 )
  after=$(cpu_of "$@")
  python3 - "$name" "$out" "$before" "$after" "$hz" <<'PY'
import sys
name = sys.argv[1]
v = sys.argv[2].split()
size, elapsed, user, sys_ = float(v[0]), float(v[1]), float(v[2]), float(v[3])
server = (float(sys.argv[4]) - float(sys.argv[3])) / float(sys.argv[5])
print(f"{name:24s} 1 GiB to curl: {size/1e6/elapsed:7.0f} MB/s, CPU {(server + user + sys_)/(size/1e9):.2f} s/GB "
      f"(server {server/(size/1e9):.2f})")
PY
}
small() {  # name port
  local rps
  rps=$(wrk -t 4 -c 64 -d 10s -H 'Connection: close' "http://127.0.0.1:$2/small.bin" | awk '/Requests\/sec/ {print $2}')
  printf "%-24s 4 KiB, wrk -c 64, close: %8.0f requests/s\n" "$1" "$rps"
}
parallel() {  # name port
  local cfg=$work/parallel.cfg
  : > "$cfg"
  for i in $(seq 200); do printf 'url = "http://127.0.0.1:%s/mid.bin"\noutput = "/dev/null"\n' "$2" >> "$cfg"; done
  local start end
  start=$(date +%s.%N)
  curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max 200 -w '%{time_total}\n' -K "$cfg" > "$work/times"
  end=$(date +%s.%N)
  python3 - "$1" "$start" "$end" "$work/times" <<'PY'
import sys
name, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
t = [float(x) for x in open(sys.argv[4]).read().split()]
total = 200 * 16 * 2**20
print(f"{name:24s} 200 x 16 MiB parallel: {total/1e6/(end-start):7.0f} MB/s aggregate, "
      f"slowest {max(t):.2f} s, fastest {min(t):.2f} s ({len(t)} done)")
PY
}

nginx_pids=$(cat "$work/nginx.pid"; pgrep -P "$(cat "$work/nginx.pid")")
start_fwpush
for run in 1 2; do
  big "nginx" "$nginx_port" $nginx_pids
  big "fwpush" "$fw_port" "$fw_pid"
done
small "nginx" "$nginx_port"
small "fwpush" "$fw_port"
parallel "nginx" "$nginx_port"
parallel "fwpush" "$fw_port"
stop_fwpush
start_fwpush --logs "$work/HTTPServerLOG.TXT"
small "fwpush, logs at level 7" "$fw_port"
stop_fwpush
