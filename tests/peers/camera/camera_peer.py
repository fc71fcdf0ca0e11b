#!/usr/bin/python3
"""A network camera on loopback, serving the JPEG pictures of --frames
(sorted by name) over HTTP.

Routes:
  /stream      multipart/x-mixed-replace, one picture every 1/--rate s,
               round and round (what most cheap IP cameras send)
  /snapshot    one picture per request, the next one each time
  /slowsnapshot the same, half of each picture sent 1 s after the rest
  /stall       the multipart header and one picture, then silence
  /drop        --drop pictures of the stream, then the connection closed
  /noisy       the stream with a line of noise between two pictures now
               and then (a damaged transfer)
  /garbage     a web page: not a camera
Every request is logged on stdout as "REQUEST <path>"; "READY <port>" is
printed once the server listens. Credentials, when --user is given, are
asked with Basic authentication on every route.
"""
import argparse
import base64
import http.server
import os
import sys
import time

BOUNDARY = "orvframe"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    frames = []
    rate = 10.0
    drop = 5
    auth = None
    snapshot_index = 0

    def log_message(self, fmt, *args):
        pass

    def start_stream(self):
        self.send_response(200, "OK")
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=" + BOUNDARY)
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()

    def send_part(self, jpeg):
        self.wfile.write(("--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n"
                          % (BOUNDARY, len(jpeg))).encode("ascii"))
        self.wfile.write(jpeg)
        self.wfile.write(b"\r\n")
        self.wfile.flush()

    def do_GET(self):
        print("REQUEST %s" % self.path, flush=True)
        if Handler.auth and self.headers.get("Authorization") != Handler.auth:
            self.send_response(401, "Unauthorized")
            self.send_header("WWW-Authenticate", 'Basic realm="camera"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = self.path.split("?")[0]
        try:
            if path == "/stream":
                self.start_stream()
                i = 0
                while True:
                    self.send_part(self.frames[i % len(self.frames)])
                    i += 1
                    time.sleep(1.0 / self.rate)
            elif path in ("/snapshot", "/slowsnapshot"):
                jpeg = self.frames[Handler.snapshot_index % len(self.frames)]
                Handler.snapshot_index += 1
                self.send_response(200, "OK")
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Content-Length", str(len(jpeg)))
                self.end_headers()
                if path == "/slowsnapshot":
                    half = len(jpeg) // 2
                    self.wfile.write(jpeg[:half])
                    self.wfile.flush()
                    time.sleep(1.0)
                    jpeg = jpeg[half:]
                self.wfile.write(jpeg)
            elif path == "/noisy":
                self.start_stream()
                i = 0
                while True:
                    self.send_part(self.frames[i % len(self.frames)])
                    i += 1
                    if i % 3 == 0:
                        self.wfile.write(b"noise in the stream\r\n")
                    time.sleep(1.0 / self.rate)
            elif path == "/stall":
                self.start_stream()
                self.send_part(self.frames[0])
                time.sleep(120)
            elif path == "/drop":
                self.start_stream()
                for i in range(self.drop):
                    self.send_part(self.frames[i % len(self.frames)])
                    time.sleep(1.0 / self.rate)
                self.close_connection = True
            elif path == "/garbage":
                body = b"<html><body>Router login</body></html>"
                self.send_response(200, "OK")
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                self.send_response(404, "Not Found")
                self.send_header("Content-Length", "0")
                self.end_headers()
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--frames", required=True)
    parser.add_argument("--rate", type=float, default=10.0)
    parser.add_argument("--drop", type=int, default=5)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()
    names = sorted(n for n in os.listdir(args.frames) if n.lower().endswith(".jpg"))
    Handler.frames = [open(os.path.join(args.frames, n), "rb").read() for n in names]
    if not Handler.frames:
        sys.exit("no pictures in " + args.frames)
    Handler.rate = args.rate
    Handler.drop = args.drop
    if args.user:
        token = base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
        Handler.auth = "Basic " + token
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("READY %d" % args.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
