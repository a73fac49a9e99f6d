#!/usr/bin/python3
"""A device's web interface for the alarm output tests, on http.server.

usage: alarm_web_server.py PORT USER PASSWORD OUTDIR

Listens on 127.0.0.1:PORT (0: a free port) and prints "READY <port>" once
it listens. Every request is appended to OUTDIR/requests
as its request line and header lines, then a blank line. Requests with the
Basic credentials USER:PASSWORD get "200 OK", others "401 Unauthorized".
"""
import base64
import http.server
import os
import sys


def main():
    port, user, password, outdir = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(os.path.join(outdir, "requests"), "a", newline="") as log:
                log.write(self.requestline + "\r\n")
                for name, value in self.headers.items():
                    log.write(f"{name}: {value}\r\n")
                log.write("\r\n")
            ok = self.headers.get("Authorization") == expected
            body = b"OK" if ok else b"denied"
            self.send_response(200 if ok else 401)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", port), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
