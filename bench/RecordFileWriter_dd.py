#!/usr/bin/env python3
"""Runs RecordFileWriter_bench and, in the same run, the dd anchor beside it.

The anchor is 72 concurrent dd processes, each writing as many bytes as one
recording of the benchmark from /dev/zero with the record buffer's block size
(524288 bytes) and syncing its file at the end (conv=fdatasync). Both write
to the same folder, each after a sync. Five rounds, the two in turns, the
one going first turning each round. Printed: total MB/s and CPU seconds per
recording (per dd process), medians with their range over the rounds, and
the goals: the writer's throughput at least 0.8 of dd's (each round's pair)
and at most 1.2 CPU seconds per recording (per 60 s of stream).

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

from bench_goal import goal, spread

RECORDINGS = 72
BLOCK = 524288
ROUNDS = 5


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


def run_in_turns(doc, name, default_folder):
    """Parses <build dir> [folder] (else prints doc), then runs bench/<name>
    and the dd anchor (as many bytes per recording as the benchmark's first
    run wrote) in turns, ROUNDS rounds. Gives the folder, the benchmark's
    results, dd's total MB/s and dd's CPU seconds per process, per round."""
    if len(sys.argv) < 2:
        sys.exit(doc)
    build = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), default_folder)
    os.makedirs(folder, exist_ok=True)

    results, dd_mbps, dd_cpu = [], [], []

    def ours():
        subprocess.run(["sync"], check=True)
        results.append(run_bench(build, name, folder))

    def anchor():
        subprocess.run(["sync"], check=True)
        mbps, cpu = run_dd(folder, int(results[0]["bytes_per_recording"]))
        dd_mbps.append(mbps)
        dd_cpu.append(cpu)

    for n in range(ROUNDS):
        for side in (ours, anchor) if n % 2 == 0 else (anchor, ours):
            side()
    return folder, results, dd_mbps, dd_cpu


def report(row, label, folder, results, dd_mbps, dd_cpu):
    """Prints the table of both sides and the goal lines of the row."""
    mbps = [r["total_MB_per_s"] for r in results]
    cpu = [r["cpu_s_per_recording"] for r in results]
    print()
    print("%d recordings of 4 Mbit/s for 60 s of stream, %.1f MB each, in %s; %d rounds in turns"
          % (RECORDINGS, results[0]["MB_per_recording"], folder, ROUNDS))
    print("%-22s %26s %26s" % ("", "total MB/s", "CPU s per recording"))
    print("%-22s %26s %26s" % (label, spread(mbps, 1), spread(cpu, 3)))
    print("%-22s %26s %26s" % ("dd bs=%d" % BLOCK, spread(dd_mbps, 1), spread(dd_cpu, 3)))
    goal(row, "ours_per_dd", [m / d for m, d in zip(mbps, dd_mbps)], at_least=0.8)
    goal(row, "cpu_s_per_recording", cpu, at_most=1.2)
    if not os.listdir(folder):
        shutil.rmtree(folder)


def main():
    folder, results, dd_mbps, dd_cpu = run_in_turns(__doc__, "RecordFileWriter_bench", "recordfile_bench")
    report("recordfile 72 recordings", "RecordFileWriter", folder, results, dd_mbps, dd_cpu)


if __name__ == "__main__":
    main()
