#!/usr/bin/env python3
"""Runs Recording_bench (72 sources' record channels) and, in the same run,
the dd anchor of RecordFileWriter_dd.py beside it: 72 concurrent dd
processes, each writing as many bytes as one recording with the record
buffer's block size and syncing at the end.

Usage: Recording_dd.py <build dir> [folder, default <temp>/recording_bench]
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from RecordFileWriter_dd import BLOCK, RECORDINGS, run_beside_dd  # noqa: E402


def main():
    folder, recording, dd_mbps, dd_cpu = run_beside_dd(__doc__, "Recording_bench", "recording_bench")

    print()
    print("%d recordings of 4 Mbit/s for 60 s of stream, %.1f MB each, in %s"
          % (RECORDINGS, recording["MB_per_recording"], folder))
    print("%-22s %12s %22s" % ("", "total MB/s", "CPU s per recording"))
    print("%-22s %12.1f %22.3f" % ("IRecord (72 sources)", recording["total_MB_per_s"],
                                   recording["cpu_s_per_recording"]))
    print("%-22s %12.1f %22.3f" % ("dd bs=%d" % BLOCK, dd_mbps, dd_cpu))
    print("recording / dd throughput: %.2f" % (recording["total_MB_per_s"] / dd_mbps))
    if not os.listdir(folder):
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
