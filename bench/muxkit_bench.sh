#!/usr/bin/env bash
# Muxkit writers beside ffmpeg's stream copy of the same 1080p H.264 stream
# (about 4 Mbit/s, 3 minutes) into AVI, FLV and MP4, and beside the write
# limit, all writing to the page cache (/dev/shm). Both ours and ffmpeg read
# their input inside their time, as ready frames: ffmpeg from a NUT file
# (no parsing of the raw stream, as ours gets whole frames), ours from a
# file of frames behind their lengths; ffmpeg times its own loop
# (-benchmark: no process start, no probing). The limit reads our file's
# bytes in the pieces ours reads its frames in (32 KiB, as ffmpeg reads) and
# writes them in the pieces our writers write (256 KiB), and does nothing else
# (Muxkit_bench.cpp). A second loop, the copying limit, also copies every
# piece it reads once in memory, as any writer handed its frames by pointer
# must copy them into the pieces it writes: the least such a writer does.
# Nine rounds per format, the four in turns (the rounds of one run spread
# widely on a shared virtual machine); the figures are medians with
# the range, by wall time and by CPU time (user + system: ours the writing
# thread's, ffmpeg's as -benchmark reports it), which holds on a shared
# machine. Goals: ours at least 1.5 x ffmpeg, and at least 0.7 x the limit
# (wall time); beside them limit/ffmpeg, what ours/ffmpeg would be with a
# writer at the limit, and the same of the copying limit. Then, to weigh
# the piece size, the AVI writer (whose caller chooses it) and its limit in
# 1 MiB and 32 KiB pieces beside 256 KiB, five rounds in turns, as speed
# relative to 256 KiB pieces.
# Usage: bench/muxkit_bench.sh [build dir, default build/default]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
work=${MUXKIT_BENCH_DIR:-/dev/shm}/muxkit_bench.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
rounds=9
piece_rounds=5

input=$work/in.h264
echo "making the input stream (1080p25, 4 Mbit/s, 180 s) ..."
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 180 \
  -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 25 \
  -b:v 4M -maxrate 4M -bufsize 4M -x264-params aud=1 -f h264 "$input"
ffmpeg -nostdin -v error -framerate 25 -f h264 -i "$input" -c copy "$work/in.nut"
bytes=$(stat -c %s "$input")
echo "input: $bytes bytes"

ffmpeg_seconds() {  # ext; prints "cpu wall"
  rm -f "$work/ffmpeg.$1"  # every side writes a new file (Muxkit_bench.cpp's FreshFile)
  ffmpeg -nostdin -hide_banner -nostats -loglevel info -benchmark -y -i "$work/in.nut" -c copy \
    "$work/ffmpeg.$1" 2> "$work/ffmpeg.log"
  sed -n 's/.*bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\1 \2 \3/p' "$work/ffmpeg.log" |
    tail -1 | awk '{ print $1 + $2, $3 }'
}
bench_seconds() {  # benchmark filter; prints "cpu wall" of one file, the mean of the benchmark's iterations
  MUXKIT_BENCH_INPUT=$input MUXKIT_BENCH_DIR=$work "$build/bench/muxkit_bench" \
    --benchmark_filter="$1" --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys; b = json.load(sys.stdin)["benchmarks"][0]
if b.get("error_occurred"): sys.exit(b["error_message"])
print(b["cpu_time"] / 1000, b["real_time"] / 1000)'
}
writer_of() { case $1 in avi) echo 0 ;; flv) echo 1 ;; mp4) echo 2 ;; esac; }

piece=262144  # the writers' output buffer (muxkit's OwnFile.h)
results=$work/results
: > "$results"
for ext in avi flv mp4; do
  n=$(writer_of "$ext")
  for run in $(seq $rounds); do
    for k in 0 1 2 3; do
      case $(((run + k) % 4)) in
        0) o=$(bench_seconds "^BM_Writer/writer:$n/piece:$piece/") ;;
        1) f=$(ffmpeg_seconds "$ext") ;;
        2) l=$(bench_seconds "^BM_WriteLimit/writer:$n/piece:$piece/copied:0/") ;;
        3) c=$(bench_seconds "^BM_WriteLimit/writer:$n/piece:$piece/copied:1/") ;;
      esac
    done
    echo "$ext $o $f $l $c" >> "$results"
  done
done

pieces=$work/pieces
: > "$pieces"
for run in $(seq $piece_rounds); do
  row=""
  for size in $piece 1048576 32768; do
    for bm in BM_Writer/writer:0/piece:$size/ BM_WriteLimit/writer:0/piece:$size/copied:0/; do
      row="$row $(bench_seconds "^$bm" | cut -d' ' -f2)"
    done
  done
  echo "$row" >> "$pieces"
done

/usr/bin/python3 - "$results" "$bytes" "$pieces" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[4])
from bench_goal import goal, spread
bytes_ = float(sys.argv[2])
rows = {}
for line in open(sys.argv[1]):
    ext, ours_cpu, ours_wall, ffmpeg_cpu, ffmpeg_wall, _, limit_wall, _, copied_wall = line.split()
    rows.setdefault(ext, []).append({"cpu": (float(ours_cpu), float(ffmpeg_cpu)),
                                     "wall": (float(ours_wall), float(ffmpeg_wall)), "limit": float(limit_wall),
                                     "copied": float(copied_wall)})
mib = 1048576
for ext, runs in rows.items():
    for basis in ("cpu", "wall"):
        ours = [bytes_ / r[basis][0] / mib for r in runs]
        ffmpeg = [bytes_ / r[basis][1] / mib for r in runs]
        print(f"{ext} by {basis} time: ours {spread(ours, 1)} MiB/s, ffmpeg -c copy {spread(ffmpeg, 1)} MiB/s")
    limit = [bytes_ / r["limit"] / mib for r in runs]
    print(f"{ext} write limit: {spread(limit, 1)} MiB/s")
    row = f"muxkit {ext}"
    goal(row, "ours/ffmpeg by wall time", [r["wall"][1] / r["wall"][0] for r in runs], at_least=1.5)
    goal(row, "ours/ffmpeg by CPU time", [r["cpu"][1] / r["cpu"][0] for r in runs], at_least=1.5)
    goal(row, "ours/limit by wall time", [r["limit"] / r["wall"][0] for r in runs], at_least=0.7)
    print(f"{ext} limit/ffmpeg by wall time: {spread([r['wall'][1] / r['limit'] for r in runs], 2)}"
          " (what ours/ffmpeg would be at the limit)")
    print(f"{ext} copying limit: {spread([r['limit'] / r['copied'] for r in runs], 2)} x the limit's speed;"
          f" copying limit/ffmpeg {spread([r['wall'][1] / r['copied'] for r in runs], 2)} (what ours/ffmpeg would be"
          f" at it); ours {spread([r['copied'] / r['wall'][0] for r in runs], 2)} x its speed")
runs = [[float(v) for v in line.split()] for line in open(sys.argv[3])]
for name, at in (("writer", 0), ("limit", 1)):
    faster = [f"{kib} KiB {spread([r[at] / r[at + 2 * k] for r in runs], 2)}" for k, kib in ((1, 1024), (2, 32))]
    print(f"avi {name} piece size, speed x that of 256 KiB pieces ({len(runs)} rounds): {', '.join(faster)}")
PY
