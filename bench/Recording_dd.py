#!/usr/bin/env python3
"""Runs Recording_bench (72 sources' record channels) and, in the same run,
the dd anchor of RecordFileWriter_dd.py beside it: 72 concurrent dd
processes, each writing as many bytes as one recording with the record
buffer's block size and syncing at the end. Five rounds in turns, the one
going first turning each round; medians with their range and the goals of
RecordFileWriter_dd.py: at least 0.8 of dd's throughput (each round's pair),
at most 1.2 CPU seconds per recording (per 60 s of stream).

Usage: Recording_dd.py <build dir> [folder, default <temp>/recording_bench]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from RecordFileWriter_dd import report, run_in_turns  # noqa: E402


def main():
    folder, results, dd_mbps, dd_cpu = run_in_turns(__doc__, "Recording_bench", "recording_bench")
    report("recording 72 sources", "IRecord (72 sources)", folder, results, dd_mbps, dd_cpu)


if __name__ == "__main__":
    main()
