#!/usr/bin/env bash
# Backup download beside nginx serving the same record file with sendfile to
# curl on loopback. Usage: bench/VaultBackup_bench.sh build/default/bench/VaultBackup_bench
set -euo pipefail
bench=${1:-build/default/bench/VaultBackup_bench}
export VAULT_BENCH_DIR=${VAULT_BENCH_DIR:-/tmp/vault_backup_bench}
"$bench"
file=$(find "$VAULT_BENCH_DIR/drive" -name '*.h264' | head -1)
work=$(mktemp -d)
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
port=18089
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
    root $(dirname "$file");
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
name=$(basename "$file")
url="http://127.0.0.1:$port/$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$name")"
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Ready once its worker runs and answers; up to 60 s on a loaded machine.
worker=
for _ in $(seq 600); do
  worker=$(pgrep -P "$(cat "$work/nginx.pid" 2>/dev/null || echo 0)" | head -1 || true)
  [ -n "$worker" ] && curl -s -o /dev/null -r 0-0 "$url" && break
  worker=
  sleep 0.1
done
[ -n "$worker" ] || { echo "nginx did not start: $(cat "$work/error.log")" >&2; exit 1; }
hz=$(getconf CLK_TCK)
for run in 1 2; do
  before=$(cpu_of "$worker")
  out=$( { /usr/bin/time -f "%e %U %S" curl -s -o /dev/null -w "%{size_download}\n" "$url"; } 2>&1 )
  after=$(cpu_of "$worker")
  python3 - "$out" "$before" "$after" "$hz" <<'PY'
import sys
lines = sys.argv[1].split()
size, elapsed, user, sys_ = float(lines[0]), float(lines[1]), float(lines[2]), float(lines[3])
nginx_cpu = (float(sys.argv[3]) - float(sys.argv[2])) / float(sys.argv[4])
cpu = user + sys_ + nginx_cpu
print(f"nginx sendfile + curl: {size/1e6:.0f} MB in {elapsed:.2f} s = {size/1e6/elapsed:.0f} MB/s, "
      f"CPU {cpu/(size/1e9):.2f} s/GB (nginx + curl)")
PY
done
