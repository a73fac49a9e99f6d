#!/usr/bin/env bash
# The 72-player pane beside a plain Qt grid, on an X server of its own.
# Usage: bench/UiPane_bench.sh build/bench/bench/UiPane_bench [--seconds N]
set -euo pipefail
bench=${1:-build/bench/bench/UiPane_bench}
shift || true
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 3840x1200x24" "$bench" "$@"
