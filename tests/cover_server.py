#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# An HTTP server on the loopback for the cover tests, as a music service
# serves its covers: GET /pictures/NAME serves FOLDER/NAME; /big and
# /big-unsized a 20 MiB JPEG, with and without its length; /to-file a
# redirect to file://FOLDER/cover.jpg; /stalled a JPEG's first bytes, then
# nothing until a line comes on standard input. It prints its port, then
# "GET PATH" for each request as it comes. It ends when its input ends, so
# with the test.
import http.server
import os
import sys
import threading

folder = sys.argv[1]
big = b"\xff\xd8\xff\xe0" + b"\x00" * (20 * 1024 * 1024 - 4)
released = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print("GET " + self.path, flush=True)
        try:
            name = os.path.join(folder, os.path.basename(self.path))
            if self.path.startswith("/pictures/") and os.path.isfile(name):
                with open(name, "rb") as f:
                    self.send_bytes(f.read(), True)
            elif self.path == "/big":
                self.send_bytes(big, True)
            elif self.path == "/big-unsized":
                self.send_bytes(big, False)
            elif self.path == "/to-file":
                self.send_response(302)
                self.send_header(
                    "Location", "file://" + os.path.join(folder, "cover.jpg"))
                self.end_headers()
            elif self.path == "/stalled":
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.end_headers()
                self.wfile.write(b"\xff\xd8\xff\xe0")
                self.wfile.flush()
                released.wait()
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_bytes(self, data, sized):
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        if sized:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
for line in sys.stdin:
    released.set()
released.set()
