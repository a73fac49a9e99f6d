"""HTTP/1.1 test server for the wirelib tests, on Python's http.server.

Usage: http_peer.py PORT ROOT
  /redirect/N   302 to /redirect/N-1; /redirect/0 answers "arrived"
  /stall        announces 1000 bytes, sends 10, then sends nothing for 30 s
  /nolength     a body without Content-Length (ends with the connection)
  /nolength/N   N bytes of a fixed pattern without Content-Length
  /gen/N        N bytes of a fixed pattern
  /files/NAME   the file NAME under ROOT
  anything else 404
"""
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[2]
PATTERN = bytes(range(256)) * 256


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=None):
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def send_pattern(self, size):
        while size > 0:
            piece = PATTERN[:min(size, len(PATTERN))]
            self.wfile.write(piece)
            size -= len(piece)

    def do_GET(self):
        path = self.path
        if path.startswith("/redirect/"):
            hops = int(path.rsplit("/", 1)[1])
            if hops == 0:
                self.send_response(200)
                self.send_body(b"arrived")
            else:
                self.send_response(302)
                self.send_header("Location", "/redirect/%d" % (hops - 1))
                self.send_body(b"")
        elif path == "/stall":
            self.send_response(200)
            self.send_body(b"0123456789", 1000)
            time.sleep(30)
        elif path == "/nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"no length " * 1000)
            self.close_connection = True
        elif path.startswith("/nolength/"):
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.send_pattern(int(path.rsplit("/", 1)[1]))
            self.close_connection = True
        elif path.startswith("/gen/"):
            size = int(path.rsplit("/", 1)[1])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.send_pattern(size)
        elif path.startswith("/files/") and "/" not in path[7:] and \
                os.path.isfile(os.path.join(ROOT, path[7:])):
            with open(os.path.join(ROOT, path[7:]), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_body(body)
        else:
            self.send_response(404)
            self.send_body(b"not found")


ThreadingHTTPServer.daemon_threads = True
ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
