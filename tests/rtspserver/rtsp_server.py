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

Prints "READY <port>" on stdout once it listens and runs until SIGTERM or
SIGINT. Run with the system interpreter, which has the GObject bindings.
"""

import argparse
import signal
import sys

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
ALAW = ("audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=8000,channels=1 ! "
        "alawenc ! rtppcmapay name=pay1 pt=8")


def mounts(args):
    src = SOURCE.format(w=args.width, h=args.height, fps=args.fps)
    h264 = H264.format(gop=args.gop, kbps=args.kbps)
    h265 = H265.format(gop=args.gop, kbps=args.kbps)
    return {
        "/h264": src + h264 + "rtph264pay name=pay0 pt=96",
        "/h264-inband": src + h264 +
        "rtph264pay name=pay0 pt=96 config-interval=-1 aggregate-mode=zero-latency",
        "/h264-small": src + h264 + "rtph264pay name=pay0 pt=96 mtu=400",
        "/h265": src + h265 + "rtph265pay name=pay0 pt=96",
        "/h265-inband": src + h265 + "rtph265pay name=pay0 pt=96 config-interval=-1",
        "/mjpeg": src + MJPEG + "rtpjpegpay name=pay0 pt=26",
        "/h264-alaw": src + h264 + "rtph264pay name=pay0 pt=96 " + ALAW,
    }


def main():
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
    for path, launch in mounts(args).items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( " + launch + " )")
        factory.set_shared(True)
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
