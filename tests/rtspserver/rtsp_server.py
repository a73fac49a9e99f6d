#!/usr/bin/python3
"""RTSP test server on loopback for the stream client tests.

Serves live test streams encoded while it runs (H.264, H.265, Motion JPEG)
under fixed mounts. Every mount is shared, so concurrent clients (ours and
ffmpeg) receive the same RTP packets. With --auth basic or digest every mount
needs the given user and password. --session-timeout sets the time-out that
the server announces in its Session headers.

GStreamer 1.22 may refuse (503, 455) or even abort when a second client joins
a shared stream that is still starting, or when one shared stream serves
both RTP over UDP and interleaved TCP: tests let a second client join once
the first one receives pictures, over the same transport.

Mounts:
  /h264          rtph264pay defaults (parameter sets only in the SDP)
  /h264-inband   parameter sets before every key frame (config-interval=-1),
                 aggregated with the next unit into STAP-A packets
  /h264-small    as /h264 with a 400-byte MTU, so pictures arrive as FU-A
  /h265          rtph265pay defaults
  /h265-inband   config-interval=-1
  /mjpeg         rtpjpegpay
  /h264-alaw     /h264 with G.711 A-law audio (rtppcmapay)

Further mounts from the command line (each option may repeat):
  --file-mount NAME=PATH  serves the H.264 Annex B file PATH under NAME,
                 looped, at --file-fps pictures per second, without encoding
                 (one shared pipeline for all its viewers). Parameter sets
                 are sent before every key frame; the file must start with
                 one (SPS, PPS, IDR).
  --alias NAME=EXISTING   serves under NAME what EXISTING (a fixed mount or
                 a --file-mount) serves, e.g. --alias /ch0_0.264=/h264, so
                 tests can use a device's path names. The alias has its own
                 shared pipeline.

Prints "READY <port>" on stdout once it listens and runs until SIGTERM or
SIGINT, or until the thread that started it ends (a crashed test leaves no
server behind). Run with the system interpreter, which has the GObject
bindings.
"""

import argparse
import ctypes
import os
import re
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

SOURCE = ("videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! "
          "video/x-raw,width={w},height={h},framerate={fps}/1,format=I420 ! ")

H264 = ("x264enc tune=zerolatency speed-preset=ultrafast threads=1 key-int-max={gop} "
        "bitrate={kbps} ! video/x-h264,profile=high ! ")
H265 = ("x265enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} "
        "bitrate={kbps} option-string=\"pools=1:frame-threads=1\" ! ")
MJPEG = "jpegenc quality=70 ! "
# Fed by FileFeeder with one access unit per buffer.
FILE = ("appsrc name=src format=time block=true max-buffers=4 "
        "caps=video/x-h264,stream-format=byte-stream,alignment=au,framerate={fps}/1 ! "
        "rtph264pay name=pay0 pt=96 config-interval=-1")
ALAW = ("audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! "
        "alawenc ! rtppcmapay name=pay1 pt=8")


def access_units(data):
    """Splits an H.264 Annex B byte stream into access units.

    A unit starts at an access unit delimiter, SPS, PPS or SEI that follows a
    slice, or at a slice whose first_mb_in_slice is 0."""
    starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
    units, begin, after_slice = [], None, False
    for at in starts:
        nal_type = data[at] & 0x1F if at < len(data) else 0
        head = at - 4 if at >= 4 and data[at - 4] == 0 else at - 3
        is_slice = nal_type in (1, 5)
        first_slice = is_slice and at + 1 < len(data) and data[at + 1] & 0x80
        if (first_slice or nal_type in (6, 7, 8, 9)) and (after_slice or begin is None):
            if begin is not None:
                units.append(data[begin:head])
            begin = head
            after_slice = False
        if is_slice:
            after_slice = True
    if begin is not None:
        units.append(data[begin:])
    return units


class FileFeeder:
    """Pushes a file's access units, looped, into a shared media's appsrc.

    One thread per prepared media; the sinks pace it by the timestamps (the
    appsrc blocks when its queue is full). It ends when the media is
    unprepared and the appsrc refuses buffers."""

    def __init__(self, path, fps):
        with open(path, "rb") as f:
            self.units = [GLib.Bytes.new(u) for u in access_units(f.read())]
        if not self.units:
            raise SystemExit("FAILED no H.264 access units in %s" % path)
        self.duration = Gst.SECOND // fps

    def on_media_configure(self, _factory, media):
        appsrc = media.get_element().get_by_name("src")
        threading.Thread(target=self.feed, args=(appsrc,), daemon=True).start()

    def feed(self, appsrc):
        count = 0
        while True:
            buf = Gst.Buffer.new_wrapped_bytes(self.units[count % len(self.units)])
            buf.pts = buf.dts = count * self.duration
            buf.duration = self.duration
            if appsrc.emit("push-buffer", buf) != Gst.FlowReturn.OK:
                return
            count += 1


def name_value(text):
    """Splits "NAME=VALUE" for --alias and --file-mount."""
    name, sep, value = text.partition("=")
    if not name.startswith("/") or not sep or not value:
        raise argparse.ArgumentTypeError("expected /NAME=VALUE, got %r" % text)
    return name, value


def mounts(args):
    """Returns {mount: (launch line, FileFeeder or None)}."""
    src = SOURCE.format(w=args.width, h=args.height, fps=args.fps)
    h264 = H264.format(gop=args.gop, kbps=args.kbps)
    h265 = H265.format(gop=args.gop, kbps=args.kbps)
    table = {name: (launch, None) for name, launch in {
        "/h264": src + h264 + "rtph264pay name=pay0 pt=96",
        "/h264-inband": src + h264 +
        "rtph264pay name=pay0 pt=96 config-interval=-1 aggregate-mode=zero-latency",
        "/h264-small": src + h264 + "rtph264pay name=pay0 pt=96 mtu=400",
        "/h265": src + h265 + "rtph265pay name=pay0 pt=96",
        "/h265-inband": src + h265 + "rtph265pay name=pay0 pt=96 config-interval=-1",
        "/mjpeg": src + MJPEG + "rtpjpegpay name=pay0 pt=26",
        "/h264-alaw": src + h264 + "rtph264pay name=pay0 pt=96 " + ALAW,
    }.items()}
    for name, path in args.file_mount:
        table[name] = (FILE.format(fps=args.file_fps), FileFeeder(path, args.file_fps))
    for name, existing in args.alias:
        if existing not in table:
            raise SystemExit("FAILED --alias %s: no mount %s" % (name, existing))
        table[name] = table[existing]
    return table


def end_with_parent():
    """Asks the kernel for SIGTERM once the starting thread ends."""
    parent = os.getppid()
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)
    if os.getppid() != parent:
        sys.exit(0)


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=240)
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--gop", type=int, default=10, help="frames per key frame")
    parser.add_argument("--kbps", type=int, default=800)
    parser.add_argument("--file-mount", type=name_value, action="append", default=[],
                        metavar="NAME=PATH", help="serve an H.264 Annex B file, looped")
    parser.add_argument("--file-fps", type=int, default=25,
                        help="pictures per second of the --file-mount files")
    parser.add_argument("--alias", type=name_value, action="append", default=[],
                        metavar="NAME=EXISTING", help="serve an existing mount under NAME too")
    parser.add_argument("--session-timeout", type=int, default=0,
                        help="session time-out in s announced to clients; 0: the server's default")
    args = parser.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))

    role = "user"
    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, role)
        if args.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)

    table = server.get_mount_points()
    for path, (launch, feeder) in mounts(args).items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( " + launch + " )")
        factory.set_shared(True)
        if feeder:
            factory.connect("media-configure", feeder.on_media_configure)
        if args.auth != "none":
            factory.add_role_from_structure(Gst.Structure.new_from_string(
                role + ", media.factory.access=(boolean)true, "
                "media.factory.construct=(boolean)true"))
        table.add_factory(path, factory)

    if args.session_timeout > 0:
        def on_session(_client, session):
            session.set_timeout(args.session_timeout)

        def on_client(_server, client):
            client.connect("new-session", on_session)

        server.connect("client-connected", on_client)

    if server.attach(None) == 0:
        print("FAILED cannot listen", flush=True)
        return 1

    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    print("READY %d" % server.get_bound_port(), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
