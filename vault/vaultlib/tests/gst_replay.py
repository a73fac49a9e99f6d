#!/usr/bin/python3
"""Plays an RTSP URL with GStreamer's rtspsrc and decodes the video.

Usage: gst_replay.py URL tcp|udp [rate] [seek_seconds]
Prints "frames=N span_ms=M wall_ms=W errors=E eos=0|1" and exits 0 when the pipeline
ran without error. wall_ms runs from the pipeline's start (or from the seek,
when there is one) to the last frame: a server that paces its frames cannot
deliver them sooner, however busy the machine. With a rate other than 1 or
a seek position, the pipeline seeks once it plays. Stops at end of stream
or after 5 s without a new frame (at most 60 s).
"""
import sys
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)
url, proto = sys.argv[1], sys.argv[2]
rate = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
seek_to = float(sys.argv[4]) if len(sys.argv) > 4 else -1.0
pipeline = Gst.parse_launch(
    f"rtspsrc name=src location={url} protocols={proto} latency=200 ! rtph264depay ! h264parse ! "
    "avdec_h264 ! appsink name=sink emit-signals=true sync=false")
sink = pipeline.get_by_name("sink")
stamps = []
arrivals = []
last = [time.monotonic()]


def on_sample(s):
    sample = s.emit("pull-sample")
    buf = sample.get_buffer()
    stamps.append(buf.pts)
    last[0] = time.monotonic()
    arrivals.append(last[0])
    return Gst.FlowReturn.OK


sink.connect("new-sample", on_sample)
pipeline.set_state(Gst.State.PLAYING)
bus = pipeline.get_bus()
errors = 0
eos = 0
start = begin = time.monotonic()
seeked = rate == 1.0 and seek_to < 0
while True:
    msg = bus.timed_pop_filtered(100 * Gst.MSECOND, Gst.MessageType.ERROR | Gst.MessageType.EOS)
    if msg:
        if msg.type == Gst.MessageType.ERROR:
            err, dbg = msg.parse_error()
            print("error:", err, dbg, file=sys.stderr)
            errors += 1
            break
        eos = 1
        break
    if not seeked and len(stamps) >= 5:
        seeked = True
        start = time.monotonic()
        pos = int(max(seek_to, 0) * Gst.SECOND)
        pipeline.seek(rate, Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT,
                      Gst.SeekType.SET, pos, Gst.SeekType.NONE, -1)
    now = time.monotonic()
    if now - last[0] > 5.0 and stamps or now - begin > 60:
        break
pipeline.set_state(Gst.State.NULL)
span = (max(stamps) - min(stamps)) // Gst.MSECOND if stamps else 0
wall = int((arrivals[-1] - start) * 1000) if arrivals else 0
print(f"frames={len(stamps)} span_ms={span} wall_ms={wall} errors={errors} eos={eos}")
sys.exit(1 if errors else 0)
