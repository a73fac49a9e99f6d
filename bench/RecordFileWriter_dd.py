#!/usr/bin/env python3
"""Runs RecordFileWriter_bench and, in the same run, the dd anchor beside it.

The anchor is 72 concurrent dd processes, each writing as many bytes as one
recording of the benchmark from /dev/zero with the record buffer's block size
(524288 bytes) and syncing its file at the end (conv=fdatasync). Both write
to the same folder. Printed: total MB/s and CPU seconds per recording (per dd
process), and the writer's share of dd's throughput.

Usage: RecordFileWriter_dd.py <build dir> [folder, default <temp>/recordfile_bench]
"""

import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

RECORDINGS = 72
BLOCK = 524288


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_bench(build, name, folder):
    """Runs bench/<name> of the build with its files in folder; its JSON result."""
    binary = os.path.join(build, "bench", name)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                       env=dict(os.environ, RECORD_BENCH_DIR=folder), check=True)
        result = json.load(open(out.name))["benchmarks"][0]
    if result.get("error_occurred"):
        sys.exit("benchmark failed: " + result.get("error_message", ""))
    return result


def run_dd(folder, bytes_per_recording):
    count = -(-bytes_per_recording // BLOCK)
    cpu_before = children_cpu()
    start = time.monotonic()
    processes = [subprocess.Popen(["dd", "if=/dev/zero", "of=" + os.path.join(folder, "dd_%d" % i),
                                   "bs=%d" % BLOCK, "count=%d" % count, "conv=fdatasync", "status=none"])
                 for i in range(RECORDINGS)]
    for p in processes:
        if p.wait() != 0:
            sys.exit("dd failed")
    wall = time.monotonic() - start
    cpu = children_cpu() - cpu_before
    for i in range(RECORDINGS):
        os.remove(os.path.join(folder, "dd_%d" % i))
    total = RECORDINGS * count * BLOCK
    return total / 1e6 / wall, cpu / RECORDINGS


def run_beside_dd(doc, name, default_folder):
    """Parses <build dir> [folder] (else prints doc), runs bench/<name>, then
    the dd anchor with as many bytes per recording. Gives the folder, the
    benchmark's result, dd's total MB/s and dd's CPU seconds per process."""
    if len(sys.argv) < 2:
        sys.exit(doc)
    build = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), default_folder)
    os.makedirs(folder, exist_ok=True)

    subprocess.run(["sync"], check=True)
    result = run_bench(build, name, folder)
    subprocess.run(["sync"], check=True)
    dd_mbps, dd_cpu = run_dd(folder, int(result["bytes_per_recording"]))
    return folder, result, dd_mbps, dd_cpu


def main():
    folder, writer, dd_mbps, dd_cpu = run_beside_dd(__doc__, "RecordFileWriter_bench", "recordfile_bench")

    print()
    print("%d recordings of 4 Mbit/s for 60 s of stream, %.1f MB each, in %s"
          % (RECORDINGS, writer["MB_per_recording"], folder))
    print("%-16s %12s %22s" % ("", "total MB/s", "CPU s per recording"))
    print("%-16s %12.1f %22.3f" % ("RecordFileWriter", writer["total_MB_per_s"], writer["cpu_s_per_recording"]))
    print("%-16s %12.1f %22.3f" % ("dd bs=%d" % BLOCK, dd_mbps, dd_cpu))
    print("writer / dd throughput: %.2f (goal >= 0.8); CPU per recording goal <= 1.2 s"
          % (writer["total_MB_per_s"] / dd_mbps))
    if not os.listdir(folder):
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
