#!/usr/bin/env bash
# Muxkit writers beside ffmpeg's stream copy of the same 1080p H.264 stream
# (about 4 Mbit/s, 3 minutes) into AVI, FLV and MP4, both writing to the
# page cache (/dev/shm). ffmpeg reads the pictures as ready packets (a NUT
# file, no parsing of the raw stream, as ours gets whole frames) and times
# its own loop (-benchmark: no process start, no probing). Five rounds per
# format, the two in turns; the figures are medians with the range, by CPU
# time (user + system: ours the writing thread's, ffmpeg's as -benchmark
# reports it), which holds on a shared machine, and by wall time.
# Usage: bench/muxkit_bench.sh [build dir, default build/default]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
work=${MUXKIT_BENCH_DIR:-/dev/shm}/muxkit_bench.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
rounds=5

input=$work/in.h264
echo "making the input stream (1080p25, 4 Mbit/s, 180 s) ..."
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 180 \
  -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 25 \
  -b:v 4M -maxrate 4M -bufsize 4M -x264-params aud=1 -f h264 "$input"
ffmpeg -nostdin -v error -framerate 25 -f h264 -i "$input" -c copy "$work/in.nut"
bytes=$(stat -c %s "$input")
echo "input: $bytes bytes"

ffmpeg_seconds() {  # ext; prints "cpu wall"
  ffmpeg -nostdin -hide_banner -nostats -loglevel info -benchmark -y -i "$work/in.nut" -c copy \
    "$work/ffmpeg.$1" 2> "$work/ffmpeg.log"
  sed -n 's/.*bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\1 \2 \3/p' "$work/ffmpeg.log" |
    tail -1 | awk '{ print $1 + $2, $3 }'
}
ours_seconds() {  # ext; prints "cpu wall" of one file, the mean of the benchmark's iterations
  local name
  name=$(echo "$1" | sed 's/avi/Avi/; s/flv/Flv/; s/mp4/Mp4/')
  MUXKIT_BENCH_INPUT=$input MUXKIT_BENCH_DIR=$work "$build/bench/muxkit_bench" \
    --benchmark_filter="^BM_${name}Writer/" --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys; b = json.load(sys.stdin)["benchmarks"][0]
if b.get("error_occurred"): sys.exit(b["error_message"])
print(b["cpu_time"] / 1000, b["real_time"] / 1000)'
}

results=$work/results
: > "$results"
for ext in avi flv mp4; do
  for run in $(seq $rounds); do
    if [ $((run % 2)) -eq 1 ]; then
      o=$(ours_seconds "$ext"); f=$(ffmpeg_seconds "$ext")
    else
      f=$(ffmpeg_seconds "$ext"); o=$(ours_seconds "$ext")
    fi
    echo "$ext $o $f" >> "$results"
  done
done

/usr/bin/python3 - "$results" "$bytes" <<'PY'
import statistics, sys
bytes_ = float(sys.argv[2])
rows = {}
for line in open(sys.argv[1]):
    ext, ours_cpu, ours_wall, ffmpeg_cpu, ffmpeg_wall = line.split()
    rows.setdefault(ext, []).append(
        {"cpu": (float(ours_cpu), float(ffmpeg_cpu)), "wall": (float(ours_wall), float(ffmpeg_wall))})
def spread(values):
    return f"{statistics.median(values):.1f} [{min(values):.1f}-{max(values):.1f}]"
def ratio_spread(values):
    return f"{statistics.median(values):.2f} [{min(values):.2f}-{max(values):.2f}]"
mib = 1048576
for ext, runs in rows.items():
    for basis in ("cpu", "wall"):
        ours = [bytes_ / r[basis][0] / mib for r in runs]
        ffmpeg = [bytes_ / r[basis][1] / mib for r in runs]
        ratio = [r[basis][1] / r[basis][0] for r in runs]
        print(f"{ext} by {basis} time: ours {spread(ours)} MiB/s, ffmpeg -c copy {spread(ffmpeg)} MiB/s, "
              f"ours/ffmpeg {ratio_spread(ratio)} ({len(runs)} rounds)")
PY
