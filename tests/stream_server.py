#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# An HTTP server on the loopback for the player tests: GET /file.mp3 serves
# FILE whole, GET /radio serves the audio of RADIO (an MP3 file) without end
# as an Icecast-style stream with ICY metadata. It prints its port, then
# reads lines from standard input: "title TEXT" makes TEXT the StreamTitle
# from the next metadata block on. It ends when its input ends, so with the
# test.
import http.server
import os
import sys
import threading
import time

META_INTERVAL = 1000  # audio bytes between two metadata blocks
BYTES_PER_SECOND = 4000  # the audio's 32 kbit/s
BURST = 4 * META_INTERVAL  # sent at once when a listener comes

with open(sys.argv[1], "rb") as f:
    whole = f.read()
with open(sys.argv[2], "rb") as f:
    audio = f.read()
# The stream carries frames, not the file's tags.
if audio[:3] == b"ID3":
    size = 0
    for b in audio[6:10]:
        size = size << 7 | b
    audio = audio[10 + size:]
if audio[-128:-125] == b"TAG":
    audio = audio[:-128]
title = ["Band - First"]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            if self.path == "/file.mp3":
                self.send_response(200)
                self.send_header("Content-Type", "audio/mpeg")
                self.send_header("Content-Length", str(len(whole)))
                self.end_headers()
                self.wfile.write(whole)
            elif self.path == "/radio":
                self.radio()
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def radio(self):
        metadata = self.headers.get("Icy-MetaData") == "1"
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "Test Station")
        if metadata:
            self.send_header("icy-metaint", str(META_INTERVAL))
        self.end_headers()
        at = 0
        # As an Icecast server does: a burst at first, then as fast as the
        # audio plays (32 kbit/s) by the clock, so a title reaches the
        # player soon after it is set and the stream neither runs ahead
        # nor falls behind on a busy machine.
        start = time.monotonic()
        sent = 0
        while True:
            due = start + (sent - BURST) / BYTES_PER_SECOND
            time.sleep(max(0.0, due - time.monotonic()))
            chunk = b""
            while len(chunk) < META_INTERVAL:
                take = min(META_INTERVAL - len(chunk), len(audio) - at)
                chunk += audio[at:at + take]
                at = (at + take) % len(audio)
            self.wfile.write(chunk)
            if metadata:
                text = ("StreamTitle='%s';" % title[0]).encode()
                blocks = (len(text) + 15) // 16
                self.wfile.write(bytes([blocks]) +
                                 text.ljust(blocks * 16, b"\0"))
            self.wfile.flush()
            sent += len(chunk)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
for line in sys.stdin:
    if line.startswith("title "):
        title[0] = line[len("title "):].rstrip("\n")
        print("ok", flush=True)
os._exit(0)
