#!/usr/bin/env python3
"""The running Client's live view under load: 72 D1 sub streams at 25 frames
per second from devsim's cameras in tarvo-client, pane 0 in layout 72, on a
1920 x 1080 virtual screen managed by openbox, beside BM_72D1Streams of
display_bench (72 displays decoding the same kind of stream into window
sinks of the size of the Client's players, without the program around
them) in the same run. The run fails when the Client presents pictures of
another size than the anchor's sinks.

The Client runs with TARVO_VIDEO_SINK_REPORT=1: once a second it prints the
totals of its window sinks, frames presented (decoded, converted and handed
to a player's surface) and frames shown (painted at least once). Each line
is timed as it arrives, with the Client's CPU time (/proc: user + system, all
its threads) read at once, so the rates and the CPU per frame come from the
same instants. After the first frame the streams get a warm-up (until 95% of
1,800 frames/s came for three seconds running, at most 20 s), then the
measurement runs SECONDS.

For scale, ffmpeg's own one-thread decode of the cameras' file (CPU per
frame, the floor of a display's work) is printed too.

Memory per stream: the Client's resident memory during the measurement less
its resident memory with the same home, layout and cameras but no stream
(run first, read after eight report lines), divided by the streams.

Three rounds, each the Client started, warmed up, measured and stopped,
and the anchor run once, the Client first in the first and third round,
the anchor first in the second. Goals, one line each over the rounds
(median [min-max]): the Client's CPU per presented frame within 1.2 times
the anchor's cpu_ms_per_frame of the same round, and at least 95% of 1,800
frames/s presented.

With --perf FILE, perf records the Client's call stacks during the first
round's measurement into FILE (perf report -i FILE).

Usage: ClientLive_bench.py <build dir> [--seconds 30] [--perf FILE]
"""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_goal import goal  # noqa: E402
from bench_processes import Started  # noqa: E402

ROUNDS = 3
STREAMS = 72
FPS = 25
SCREEN = "1920x1080x24"
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = os.sysconf("SC_CLK_TCK")
REPORT = re.compile(rb"^video-sinks presented (\d+) shown (\d+) size (\d+)x(\d+)$")
# The size of a player's picture in layout 72 on SCREEN, which the anchor's
# window sinks convert to (kCellWidth x kCellHeight in Display_bench.cpp).
CELL = (182, 74)


def fail(message):
    sys.exit("client-live: " + message)


def cpu_seconds(pid):
    """User + system time of every thread of the process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def sibling(name):
    """The process `name` started by the same parent as this one (Xvfb of
    xvfb-openbox), or None."""
    parent = os.getppid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        if comm == name and int(stat.rsplit(")", 1)[1].split()[1]) == parent:
            return int(entry)
    return None


class ReportLines:
    """The Client's report lines as they arrive: (time, cpu s, presented, shown,
    (width, height) of the last picture presented)."""

    def __init__(self, client):
        self.client = client
        self.buffer = b""

    def next(self, limit):
        deadline = time.monotonic() + limit
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                m = REPORT.match(line)
                if m:
                    now = time.monotonic()
                    return (now, cpu_seconds(self.client.pid), int(m.group(1)), int(m.group(2)),
                            (int(m.group(3)), int(m.group(4))))
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no report line from tarvo-client within %d s" % limit)
            ready, _, _ = select.select([self.client.stdout], [], [], left)
            if ready:
                chunk = os.read(self.client.stdout.fileno(), 65536)
                if not chunk:
                    fail("tarvo-client ended (exit %s)" % self.client.wait())
                self.buffer += chunk


def anchor(build):
    out = subprocess.run([os.path.join(build, "bench", "display_bench"), "--benchmark_filter=^BM_72D1Streams/",
                          "--benchmark_format=json"], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    result = json.loads(out)["benchmarks"][0]
    if "error_message" in result:
        fail("anchor: " + result["error_message"])
    return result


def ffmpeg_decode_ms(stream):
    """ffmpeg's own one-thread decode of the cameras' file: CPU ms per frame
    (user + system of its loop, -benchmark), the floor of a display's work."""
    err = subprocess.run(["ffmpeg", "-benchmark", "-threads", "1", "-i", stream, "-f", "null", "-"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr
    m = re.search(r"bench: utime=([\d.]+)s stime=([\d.]+)s", err)
    if not m:
        fail("ffmpeg -benchmark printed no times")
    return 1000.0 * (float(m.group(1)) + float(m.group(2))) / (10 * FPS)


def start_client(started, build, home, run, log):
    env = dict(os.environ, TARVO_HOME=home, XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="xcb",
               TARVO_VIDEO_SINK_REPORT="1")
    os.makedirs(run, mode=0o700, exist_ok=True)
    return started.start([os.path.join(build, "bin", "tarvo-client")], env=env, stdout=subprocess.PIPE,
                         stderr=open(log, "w"))


def on_screen(build, seconds, perf_file):
    work = os.path.join(build, "client-live")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bin_dir = os.path.join(build, "bin")
    started = Started()
    try:
        load_before = os.getloadavg()
        # The cameras' stream: D1 H.264 as the anchor's clip (no B-frames, a
        # key frame a second), ten seconds looped.
        stream = os.path.join(work, "d1.h264")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=704x576:rate=%d" % FPS,
                        "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", str(FPS),
                        "-pix_fmt", "yuv420p", "-f", "h264", stream], check=True)

        devsim_log = os.path.join(work, "devsim.log")
        devsim = started.start([os.path.join(bin_dir, "devsim")] + ["--camera", "0"] * STREAMS,
                               env=dict(os.environ, DEVSIM_CAMERA_STREAM=stream, DEVSIM_CAMERA_FPS=str(FPS)),
                               stdout=open(devsim_log, "w"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while "ready\n" not in open(devsim_log).read():
            if devsim.poll() is not None or time.monotonic() > deadline:
                fail("devsim did not start (see %s)" % devsim_log)
            time.sleep(0.1)
        cameras = []
        for line in open(devsim_log):
            if line.startswith("camera "):
                cameras += ["--camera", line.split()[1]]

        homes = {}
        for name, live in (("idle", []), ("live", ["--live-layout"])):
            homes[name] = os.path.join(work, name)
            subprocess.run([os.path.join(bin_dir, "make_client_home"), homes[name], "--auto-login", "--layout",
                            str(STREAMS)] + live + cameras, check=True, stdout=subprocess.DEVNULL)

        # The Client without streams: its resident memory.
        client = start_client(started, build, homes["idle"], os.path.join(work, "run-idle"),
                              os.path.join(work, "client-idle.log"))
        lines = ReportLines(client)
        for _ in range(8):
            lines.next(120)
        idle_rss = rss_mib(client.pid)
        started.stop(client)

        clients, anchors = [], []
        for n in range(ROUNDS):
            turns = [lambda: clients.append(live_round(started, build, homes["live"], work, devsim, seconds,
                                                       perf_file if n == 0 else "")),
                     lambda: anchors.append(anchor(build))]
            for turn in (reversed(turns) if n % 2 else turns):
                turn()
        floor_ms = ffmpeg_decode_ms(stream)
        load_after = os.getloadavg()
    finally:
        started.stop_all()

    target = STREAMS * FPS
    cores = os.cpu_count()
    print("client-live: %d D1 sub streams at %d fps, layout %d, screen %s, %d rounds of %.1f s measured after "
          "warm-ups of %s s" % (STREAMS, FPS, STREAMS, SCREEN.rsplit("x", 1)[0], ROUNDS, seconds,
                               ", ".join("%.1f" % c["warmup"] for c in clients)))
    print("load average before %.1f %.1f %.1f, after %.1f %.1f %.1f (%d cores)"
          % (load_before + load_after + (cores,)))
    print("%-30s %10s %14s %14s %12s" % ("", "CPU %", "presented/s", "shown/s", "ms/frame"))
    for n, (c, a) in enumerate(zip(clients, anchors)):
        print("%-30s %10.1f %14.1f %14.1f %12.3f" % ("round %d tarvo-client" % (n + 1), 100 * c["cpu"] / c["wall"],
                                                      c["presented"] / c["wall"], c["shown"] / c["wall"],
                                                      c["ms_per_frame"]))
        print("%-30s %10.1f %14.1f %14s %12.3f" % ("round %d BM_72D1Streams" % (n + 1),
                                                   a["cpu_percent_of_machine"] * a["cores"], a["presented_per_s"],
                                                   "-", a["cpu_ms_per_frame"]))
    print("%-30s %10s %14s %14s %12.3f" % ("ffmpeg -threads 1 decode", "-", "-", "-", floor_ms))
    print("the anchor's feeder gave %s frames/s (of %d)"
          % (", ".join("%.1f" % a["fed_per_s"] for a in anchors), target))
    for n, c in enumerate(clients):
        print("round %d beside the Client: " % (n + 1) + ", ".join(
            "%s %.1f%% CPU" % (name, 100 * cpu / c["wall"]) for name, cpu in c["beside_cpu"].items()))
        print("round %d client ms per shown frame: %.3f"
              % (n + 1, 1000.0 * c["cpu"] / c["shown"] if c["shown"] else float("inf")))
    live_rss = sorted(c["rss"] for c in clients)[len(clients) // 2]
    print("memory: %.0f MiB resident with the streams, %.0f MiB without: %.1f MiB per stream"
          % (live_rss, idle_rss, (live_rss - idle_rss) / STREAMS))
    goal("client-live", "cpu_per_frame_per_anchor", [c["ms_per_frame"] / a["cpu_ms_per_frame"]
                                                     for c, a in zip(clients, anchors)], at_most=1.2)
    goal("client-live", "presented_pct", [100 * c["presented"] / c["wall"] / target for c in clients], at_least=95)
    print("screen: %s" % os.path.join(work, "client-live.png"))


def live_round(started, build, home, work, devsim, seconds, perf_file):
    """One round of the Client with the streams: started, warmed up, measured
    for `seconds` and stopped; its figures."""
    client = start_client(started, build, home, os.path.join(work, "run-live"), os.path.join(work, "client-live.log"))
    lines = ReportLines(client)
    first = lines.next(120)
    while first[2] == 0:
        first = lines.next(120)
    history = [first]
    while True:
        history.append(lines.next(30))
        back = history[-4] if len(history) >= 4 else None
        if back and (history[-1][2] - back[2]) / (history[-1][0] - back[0]) >= 0.95 * STREAMS * FPS:
            break
        if history[-1][0] - first[0] >= 20:
            break
    warmup = history[-1][0] - first[0]

    beside = {"devsim": devsim.pid}
    if sibling("Xvfb"):
        beside["Xvfb"] = sibling("Xvfb")
    start = history[-1]
    perf = started.start(["perf", "record", "-q", "-F", "99", "-g", "-o", perf_file, "-p", str(client.pid)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if perf_file else None
    beside_cpu = {name: cpu_seconds(pid) for name, pid in beside.items()}
    rss = []
    end = start
    while end[0] - start[0] < seconds:
        end = lines.next(30)
        rss.append(rss_mib(client.pid))
    beside_cpu = {name: cpu_seconds(beside[name]) - cpu for name, cpu in beside_cpu.items()}
    if end[4] != CELL:
        fail("the Client presents %dx%d pictures, the anchor converts to %dx%d: give the anchor the Client's "
             "cell size" % (end[4] + CELL))
    if perf:
        perf.send_signal(signal.SIGINT)
        perf.wait()
    subprocess.run(["import", "-window", "root", os.path.join(work, "client-live.png")], stderr=subprocess.DEVNULL)
    started.stop(client)

    cpu = end[1] - start[1]
    presented = end[2] - start[2]
    return {"warmup": warmup, "wall": end[0] - start[0], "cpu": cpu, "presented": presented,
            "shown": end[3] - start[3], "ms_per_frame": 1000.0 * cpu / presented if presented else float("inf"),
            "rss": sum(rss) / len(rss), "beside_cpu": beside_cpu}

def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    seconds = float(args[args.index("--seconds") + 1]) if "--seconds" in args else 30.0
    perf_file = os.path.abspath(args[args.index("--perf") + 1]) if "--perf" in args else ""
    if "--on-screen" in args:
        on_screen(build, seconds, perf_file)
        return
    runner = os.path.join(TOP, "platform", "ui", "testing", "xvfb-openbox")
    os.execv(runner, [runner, "-s", SCREEN, sys.executable, os.path.abspath(__file__), build, "--seconds",
                      str(seconds)] + (["--perf", perf_file] if perf_file else []) + ["--on-screen"])


if __name__ == "__main__":
    main()
