#!/usr/bin/env python3
"""From the camera to the screen: how long a live picture takes from the
moment a camera sends it to the moment it is visible in a window, for the
same stream on the same machine in one run.

The cameras are devsim's (DEVSIM_CAMERA_SEND_LOG: each logs the moment it
sends each picture) serving a D1 H.264 stream of 25 frames/s whose pictures
carry their number as a strip of black and white blocks across the top
(LiveLatencyProbe.cpp tells the layout). A probe (live_latency_probe) finds
the strips on the X screen and grabs the rows it samples through shared
memory as often as it can, logging when each window's number changes; a
picture's latency is that moment less the moment its camera sent it.

Sides, each in its turn, with 1, 16 and 72 cameras live (--cameras):
- tarvo-client: the real Client, pane 0 showing the cameras in layout 1,
  16 or 72, at the least-delay setting (performance 0) and at the default
  (performance -1, "Default performance");
- live-latency-host: Devlink's display path without the Client
  (live_latency_host), the same clients in a grid over the screen, at both
  settings;
- the anchors, one window per camera in the same grid:
  `ffplay -fflags nobuffer -flags low_delay -framedrop` and
  `mpv --profile=low-latency`, both over RTSP with interleaved TCP, as the
  Client's cameras are reached.

The limit: the frame's own decode time (live_latency_host --decode-time:
one thread, per picture; its 99th percentile for the p99 rows, its median
for the p50 ones) plus one refresh of the screen (--refresh-hz, 60: Xvfb has
none, a monitor does).

Every side runs until the probe has seen at least --frames pictures (1,000)
and at least --seconds (10), after a warm-up of 3 s; then p50, p99 and the
worst, the pictures shown of those sent (a window may skip some), and the
machine's load. The sides go in turns, in the reverse order every second
round (--rounds, 1).

Goals, a line per row, each over the rounds (median [min-max]):
- least delay, ours (Client and host), 1 and 16 cameras: p99 no more than
  the better anchor's p99 (ratio <= 1) and no more than the limit plus one
  frame interval (ratio <= 1);
- least delay, 72 cameras: p99 within 1.5 x the limit;
- default, ours: the picture is held no longer than the buffering depth
  (frame intervals of the median beyond the same program's least delay, at
  most the depth the default delay gives the stream: 300 ms at this bit
  rate, 7 frames at 25 frames/s; a display whose queue ran dry holds one
  frame more each time, up to half the frame rate, so a stalled camera on a
  loaded machine can miss it by design).

The cameras write each RTP packet as it comes, with Nagle's algorithm on,
as a camera whose stack does not set TCP_NODELAY: a receiver that delays
its acknowledgements (ffplay and mpv do) waits up to 40 ms for a picture's
tail now and then.

With --perf FILE, perf records the Client's call stacks at the least delay
with the most cameras of the first round (perf report -i FILE).

Usage: LiveLatency_bench.py <build dir> [--cameras 1,16,72] [--rounds 1]
       [--frames 1000] [--seconds 10] [--refresh-hz 60] [--sides a,b,...]
       [--perf FILE]
"""

import bisect
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_goal import goal  # noqa: E402
from bench_processes import Started  # noqa: E402

FPS = 25
WIDTH, HEIGHT = 704, 576
SCREEN = (1920, 1080)
FILE_SECONDS = 20  # 500 pictures: numbers repeat only after 20 s
WARM_UP = 3.0
MPV_FRAME = 30  # pixels of openbox's frame around a window, title bar included
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIDES = ["client-least", "client-default", "host-least", "host-default", "ffplay", "mpv"]
# Columns x rows of the Client's layouts (its pane's table).
GRIDS = {1: (1, 1), 4: (2, 2), 9: (3, 3), 16: (4, 4), 25: (5, 5), 36: (6, 6), 72: (9, 8)}
# The default performance: the buffering delay by the stream's bit rate
# (bits/s, at most -> ms), the bit rate taken as 512 when the camera does not
# announce one, as devsim's do not.
AUTO_DELAY = [(1048576, 300), (2097152, 500), (4194304, 750), (8388608, 1100)]
ANNOUNCED_BIT_RATE = 512


def fail(message):
    sys.exit("live-latency: " + message)


def default_depth():
    delay = next((ms for rate, ms in AUTO_DELAY if ANNOUNCED_BIT_RATE <= rate), 1500)
    return delay // (1000 // FPS)


def make_stream(path):
    """The cameras' file: testsrc2 at D1, the picture's number (0..499) in a
    strip across its top, as live_latency_probe reads it."""
    cell, strip = WIDTH // 16, HEIGHT // 8
    boxes = ["drawbox=x=0:y=0:w=%d:h=%d:color=black:t=fill" % (WIDTH, strip),
             "drawbox=x=0:y=0:w=%d:h=%d:color=white:t=fill" % (cell, strip),
             "drawbox=x=%d:y=0:w=%d:h=%d:color=white:t=fill" % (15 * cell, WIDTH - 15 * cell, strip)]
    bit_of = ["mod(floor(n/%d)\\,2)" % (1 << b) for b in range(11)]
    for k in range(11):
        boxes.append("drawbox=x=%d:y=0:w=%d:h=%d:color=white:t=fill:enable='eq(%s\\,1)'"
                     % ((2 + k) * cell, cell, strip, bit_of[10 - k]))
    boxes.append("drawbox=x=%d:y=0:w=%d:h=%d:color=white:t=fill:enable='eq(mod(%s\\,2)\\,1)'"
                 % (13 * cell, cell, strip, "+".join(bit_of)))
    script = path + ".filter"
    with open(script, "w") as f:
        f.write(",".join(boxes))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=%d" % (WIDTH, HEIGHT, FPS), "-t", str(FILE_SECONDS),
                    "-filter_script:v", script, "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", str(FPS),
                    "-pix_fmt", "yuv420p", "-f", "h264", path], check=True)


def cells(count):
    """Screen rectangles (x, y, w, h) of the grid's first `count` cells."""
    columns, rows = GRIDS[count]
    w, h = SCREEN[0] // columns, SCREEN[1] // rows
    return [(i % columns * w, i // columns * h, w, h) for i in range(count)]


def start_side(started, side, count, ctx):
    """Starts one side showing the first `count` cameras; its processes."""
    cameras = ctx["cameras"][:count]
    logs = open(os.path.join(ctx["work"], side + ".log"), "w")
    quiet = dict(stdout=logs, stderr=subprocess.STDOUT)
    run = os.path.join(ctx["work"], "run-" + side)
    os.makedirs(run, mode=0o700, exist_ok=True)
    env = dict(os.environ, XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="xcb")
    quiet["env"] = env
    if side.startswith("client-"):
        env["TARVO_HOME"] = ctx["homes"][(side, count)]
        return [started.start([os.path.join(ctx["build"], "bin", "tarvo-client")], **quiet)]
    if side.startswith("host-"):
        columns, rows = GRIDS[count]
        args = [os.path.join(ctx["build"], "bench", "live_latency_host"), "--grid", "%dx%d" % (columns, rows),
                "--delay", "0" if side == "host-least" else "-1"]
        for host, port in cameras:
            args += ["--camera", "%s:%d" % (host, port)]
        return [started.start(args, **quiet)]
    processes = []
    for (host, port), (x, y, w, h) in zip(cameras, cells(count)):
        url = "rtsp://%s:%d/1" % (host, port)
        # A gap around each window keeps neighbouring strips apart.
        x, y, w, h = x + 2, y + 2, w - 4, h - 4
        if side == "ffplay":
            args = ["ffplay", "-loglevel", "error", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop",
                    "-rtsp_transport", "tcp", "-an", "-sn", "-noborder", "-left", str(x), "-top", str(y),
                    "-x", str(w), "-y", str(h), url]
        else:
            # The window manager frames mpv's window all the same (its
            # borderless request is not honoured here): the frame, title
            # bar included, fits the cell.
            args = ["mpv", "--profile=low-latency", "--really-quiet", "--no-audio", "--rtsp-transport=tcp",
                    "--no-border", "--geometry=%dx%d+%d+%d" % (w, h - MPV_FRAME, x, y), url]
        processes.append(started.start(args, **quiet))
    return processes


def cpu_busy():
    """Busy and total jiffies of the machine."""
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]
    return sum(values) - idle, sum(values)


def read_sends(path, offset):
    """(port, unit) -> sorted send times in ns, from the send log past offset."""
    sends = {}
    with open(path) as f:
        f.seek(offset)
        for line in f:
            parts = line.split()
            if len(parts) == 4:
                sends.setdefault((int(parts[0]), int(parts[2])), []).append(int(parts[3]))
    for times in sends.values():
        times.sort()
    return sends


def measure(started, side, count, ctx, frames, seconds, perf_file):
    """One side's turn: started, found by the probe, warmed up, measured and
    stopped; its figures."""
    log_offset = os.path.getsize(ctx["send_log"])
    processes = start_side(started, side, count, ctx)
    probe = started.start([os.path.join(ctx["build"], "bench", "live_latency_probe"), "--strips", str(count)],
                          stdout=subprocess.PIPE, stderr=open(os.path.join(ctx["work"], "probe.log"), "w"))
    ready_line = b""
    deadline = time.monotonic() + 150
    while not ready_line.endswith(b"ready\n"):
        left = deadline - time.monotonic()
        if left <= 0 or probe.poll() is not None:
            subprocess.run(["import", "-window", "root", os.path.join(ctx["work"], "%s-%d.png" % (side, count))],
                           stderr=subprocess.DEVNULL)
            for p in processes:
                started.stop(p)
            started.stop(probe)
            return {"error": "the probe did not find %d windows (see %s)" % (count, os.path.join(ctx["work"], side + ".log"))}
        if select.select([probe.stdout], [], [], left)[0]:
            ready_line += os.read(probe.stdout.fileno(), 65536)
    start_ns = time.monotonic_ns() + int(WARM_UP * 1e9)
    time.sleep(WARM_UP)
    load = [os.getloadavg()[0]]
    busy0 = cpu_busy()
    perf = None
    if perf_file and side.startswith("client-"):
        perf = started.start(["perf", "record", "-q", "-F", "499", "-g", "-o", perf_file, "-p",
                              str(processes[0].pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wanted = max(seconds, frames / (count * FPS) * 1.1)
    time.sleep(wanted)
    end_ns = time.monotonic_ns()
    busy1 = cpu_busy()
    load.append(os.getloadavg()[0])
    if perf:
        started.stop(perf, signal.SIGINT)
    subprocess.run(["import", "-window", "root", os.path.join(ctx["work"], "%s-%d.png" % (side, count))],
                   stderr=subprocess.DEVNULL)
    probe.send_signal(signal.SIGTERM)
    out = probe.communicate()[0].decode()
    started.processes.remove(probe)
    for p in processes:
        started.stop(p)

    strips = {}
    sweeps, misreads = None, 0
    seen = []
    for line in (ready_line.decode() + out).splitlines():
        parts = line.split()
        if parts[:1] == ["strip"]:
            strips[int(parts[1])] = ctx["cameras"][int(parts[1])][1]
        elif parts[:1] == ["seen"]:
            seen.append((int(parts[1]), int(parts[2]), int(parts[3])))
        elif parts[:1] == ["sweeps"]:
            sweeps = [int(v) for v in parts[2:5]]
        elif parts[:1] == ["misreads"]:
            misreads = int(parts[1])
    sends = read_sends(ctx["send_log"], log_offset)
    latencies, unmatched, kept = [], 0, []
    for strip, number, ns in seen:
        if not start_ns <= ns <= end_ns:
            continue
        times = sends.get((strips[strip], number), [])
        i = bisect.bisect_right(times, ns)
        # A number repeats every 20 s: a match further back is no match.
        if i == 0 or ns - times[i - 1] > 5e9:
            unmatched += 1
            continue
        latencies.append((ns - times[i - 1]) / 1e6)
        kept.append("%d %d %d %.3f\n" % (ns, strip, number, latencies[-1]))
    sent = sum(1 for (port, _), times in sends.items() if port in strips.values()
               for t in times if start_ns - 1e9 <= t <= end_ns - 1e9)
    with open(os.path.join(ctx["work"], "%s-%d.latencies" % (side, count)), "w") as f:
        f.writelines(kept)  # seen ns, strip, number, ms: for a closer look
    latencies.sort()
    if len(latencies) < frames:
        return {"error": "%d pictures seen, %d wanted" % (len(latencies), frames)}
    return {"n": len(latencies), "p50": latencies[len(latencies) // 2],
            "p99": latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))], "max": latencies[-1],
            "shown": 100.0 * len(latencies) / max(1, sent), "unmatched": unmatched, "misreads": misreads,
            "sweep_us": sweeps, "load": load,
            "busy": 100.0 * (busy1[0] - busy0[0]) / max(1, busy1[1] - busy0[1])}


def on_screen(args):
    build = os.path.abspath(args["build"])
    work = os.path.join(build, "live-latency")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bin_dir = os.path.join(build, "bin")
    counts = args["cameras"]
    started = Started()
    results = []  # per round: {(side, count): figures}
    try:
        stream = os.path.join(work, "numbered.h264")
        make_stream(stream)
        decode = subprocess.run([os.path.join(build, "bench", "live_latency_host"), "--decode-time", stream],
                                check=True, stdout=subprocess.PIPE, text=True).stdout.split()
        decode_p50, decode_p99 = float(decode[2]), float(decode[3])

        send_log = os.path.join(work, "sends.log")
        open(send_log, "w").close()
        devsim_log = os.path.join(work, "devsim.log")
        started.start([os.path.join(bin_dir, "devsim")] + ["--camera", "0"] * max(counts),
                      env=dict(os.environ, DEVSIM_CAMERA_STREAM=stream, DEVSIM_CAMERA_FPS=str(FPS),
                               DEVSIM_CAMERA_SEND_LOG=send_log),
                      stdout=open(devsim_log, "w"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while "ready\n" not in open(devsim_log).read():
            if time.monotonic() > deadline:
                fail("devsim did not start (see %s)" % devsim_log)
            time.sleep(0.1)
        cameras = []
        for line in open(devsim_log):
            if line.startswith("camera "):
                host, port = line.split()[1].rsplit(":", 1)
                cameras.append((host, int(port)))

        homes = {}
        for count in counts:
            for side, performance in (("client-least", "0"), ("client-default", "-1")):
                home = os.path.join(work, "home-%s-%d" % (side, count))
                make = [os.path.join(bin_dir, "make_client_home"), home, "--auto-login", "--live-layout",
                        "--layout", str(count), "--camera-performance", performance]
                for host, port in cameras[:count]:
                    make += ["--camera", "%s:%d" % (host, port)]
                subprocess.run(make, check=True, stdout=subprocess.DEVNULL)
                homes[(side, count)] = home
        ctx = {"build": build, "work": work, "cameras": cameras, "homes": homes, "send_log": send_log}

        for n in range(args["rounds"]):
            figures = {}
            for count in counts:
                turn = [s for s in SIDES if s in args["sides"]]
                for side in (reversed(turn) if n % 2 else turn):
                    perf = args["perf"] if n == 0 and side == "client-least" and count == max(counts) else ""
                    figures[(side, count)] = measure(started, side, count, ctx, args["frames"], args["seconds"],
                                                     perf)
                    print("round %d %s %d: %s" % (n + 1, side, count, brief(figures[(side, count)])), flush=True)
            results.append(figures)
    finally:
        started.stop_all()

    report(results, counts, args, decode_p50, decode_p99, work)


def brief(f):
    if "error" in f:
        return f["error"]
    return "p50 %.1f p99 %.1f max %.1f ms over %d" % (f["p50"], f["p99"], f["max"], f["n"])


def report(results, counts, args, decode_p50, decode_p99, work):
    interval = 1000.0 / FPS
    refresh = 1000.0 / args["refresh_hz"]
    limit50, limit99 = decode_p50 + refresh, decode_p99 + refresh
    depth = default_depth()
    cores = os.cpu_count()
    print()
    print("live-latency: %dx%d H.264 at %d frames/s from devsim's cameras over RTSP/TCP, screen %dx%d (Xvfb), "
          "%d round(s); %d cores" % (WIDTH, HEIGHT, FPS, SCREEN[0], SCREEN[1], len(results), cores))
    print("limit: decode p50 %.2f / p99 %.2f ms (one thread) + one refresh at %g Hz (%.1f ms) = %.1f / %.1f ms"
          % (decode_p50, decode_p99, args["refresh_hz"], refresh, limit50, limit99))
    print("the default performance holds %d frames (%d ms at %d frames/s)" % (depth, depth * interval, FPS))
    for count in counts:
        print()
        print("%d camera(s)" % count)
        print("%-24s %8s %8s %8s %8s %8s %10s %8s" % ("", "p50 ms", "p99 ms", "max ms", "frames", "shown %",
                                                      "load", "busy %"))
        for n, figures in enumerate(results):
            for side in SIDES:
                f = figures.get((side, count))
                if f is None:
                    continue
                name = "r%d %s" % (n + 1, side)
                if "error" in f:
                    print("%-24s %s" % (name, f["error"]))
                    continue
                print("%-24s %8.1f %8.1f %8.1f %8d %8.1f %10s %8.0f" % (
                    name, f["p50"], f["p99"], f["max"], f["n"], f["shown"],
                    "%.1f-%.1f" % tuple(f["load"]), f["busy"]))
        sweeps = [f["sweep_us"] for figures in results for (s, c), f in figures.items()
                  if c == count and "sweep_us" in f and f["sweep_us"]]
        if sweeps:
            print("probe pass over the sampled rows: p50 %d us, p99 %d us (median over the sides)"
                  % (statistics.median(s[0] for s in sweeps), statistics.median(s[1] for s in sweeps)))

        def per_round(fn):
            values = []
            for figures in results:
                try:
                    values.append(fn(figures))
                except (KeyError, TypeError, ValueError):
                    pass
            return values

        def p99(figures, side):
            return figures[(side, count)]["p99"]

        def p50(figures, side):
            return figures[(side, count)]["p50"]

        def better_anchor(figures):
            anchors = [figures[(a, count)]["p99"] for a in ("ffplay", "mpv") if "p99" in figures.get((a, count), {})]
            if not anchors:
                raise ValueError
            return min(anchors)

        for ours in ("client", "host"):
            least, default = ours + "-least", ours + "-default"
            if count < 72:
                goal("live-latency %d %s" % (count, least), "p99_per_better_anchor_p99",
                     per_round(lambda fg: p99(fg, least) / better_anchor(fg)), at_most=1.0)
                goal("live-latency %d %s" % (count, least), "p99_per_limit_plus_interval",
                     per_round(lambda fg: p99(fg, least) / (limit99 + interval)), at_most=1.0)
            else:
                goal("live-latency %d %s" % (count, least), "p99_per_limit",
                     per_round(lambda fg: p99(fg, least) / limit99), at_most=1.5)
            goal("live-latency %d %s" % (count, default), "frames_held",
                 per_round(lambda fg: (p50(fg, default) - p50(fg, least)) / interval), at_most=float(depth),
                 note="the default's buffering depth %d, which grows by one whenever the queue runs dry, up to %d"
                 % (depth, FPS // 2))
    print("screens: %s/*.png" % work)


def main():
    argv = sys.argv[1:]
    if not argv or argv[0].startswith("-"):
        sys.exit(__doc__)

    def value(name, default):
        return argv[argv.index(name) + 1] if name in argv else default

    args = {"build": argv[0], "cameras": [int(c) for c in value("--cameras", "1,16,72").split(",")],
            "rounds": int(value("--rounds", "1")), "frames": int(value("--frames", "1000")),
            "seconds": float(value("--seconds", "10")), "refresh_hz": float(value("--refresh-hz", "60")),
            "sides": value("--sides", ",".join(SIDES)).split(","),
            "perf": os.path.abspath(value("--perf", "")) if "--perf" in argv else ""}
    for count in args["cameras"]:
        if count not in GRIDS:
            fail("--cameras: %d is none of the Client's layouts %s" % (count, sorted(GRIDS)))
    if "--on-screen" in argv:
        on_screen(args)
        return
    runner = os.path.join(TOP, "platform", "ui", "testing", "xvfb-openbox")
    screen = "%dx%dx24" % SCREEN
    os.execv(runner, [runner, "-s", screen, sys.executable, os.path.abspath(__file__)] + argv + ["--on-screen"])


if __name__ == "__main__":
    main()
