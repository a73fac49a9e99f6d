#!/usr/bin/env bash
# Muxkit writers beside ffmpeg's stream copy on the same 1080p H.264 stream
# (about 4 Mbit/s, 3 minutes), both writing to the page cache (/dev/shm).
# Usage: bench/muxkit_bench.sh [build dir, default build/default]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
work=${MUXKIT_BENCH_DIR:-/dev/shm}/muxkit_bench.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

input=$work/in.h264
echo "making the input stream (1080p25, 4 Mbit/s, 180 s) ..."
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 180 \
  -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 25 \
  -b:v 4M -maxrate 4M -bufsize 4M -x264-params aud=1 -f h264 "$input"
bytes=$(stat -c %s "$input")
echo "input: $bytes bytes"

for ext in avi flv mp4; do
  best=""
  for run in 1 2 3; do
    start=$(date +%s.%N)
    ffmpeg -nostdin -v error -y -i "$input" -c copy "$work/ffmpeg.$ext"
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  awk -v x="$ext" -v t="$best" -v n="$bytes" \
    'BEGIN { printf "ffmpeg -c copy %s: %.3f s, %.1f MiB/s (best of 3)\n", x, t, n / t / 1048576 }'
done

MUXKIT_BENCH_INPUT=$input MUXKIT_BENCH_DIR=$work "$build/bench/muxkit_bench" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
