#!/usr/bin/python3
"""GStreamer's RTSP server replaying an MP4 file, one pipeline per client.

Usage: VaultReplay_gst_server.py FILE.mp4 PORT   (serves rtsp://127.0.0.1:PORT/replay)
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service(sys.argv[2])
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(f"( filesrc location={sys.argv[1]} ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )")
factory.set_shared(False)
server.get_mount_points().add_factory("/replay", factory)
if server.attach(None) == 0:
    print("FAILED cannot listen", flush=True)
    sys.exit(1)
print("ready", flush=True)
GLib.MainLoop().run()
