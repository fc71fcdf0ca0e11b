#!/usr/bin/python3
"""The web server of the version-check tests, on loopback.

Routes:
  /files/NAME    the file NAME of --root (404 "Not Found" when missing)
  /missing       404 with the reason phrase "Version file gone"
  /slow          a 200 header, then silence for a minute (for an abort)
  /close         the connection closed without an answer
  /big           70000 bytes announced by Content-Length
  /bigchunked    70000 bytes in chunks, no length announced
  /redirect      302 to /files/version.txt
  /ftp-redirect  302 to an ftp:// address
  /hostile       404 whose reason phrase and header hold terminal escape
                 sequences and bytes that are no UTF-8 (libcurl refuses a NUL)
Every request is logged on stdout as one line:
  REQUEST <path> FROM <address> VIA <Via or -> AGENT <User-Agent> ACCEPT <Accept>
"READY <port>" is printed once the server listens. With --cert and --key it
speaks HTTPS.
"""
import argparse
import http.server
import os
import ssl
import sys
import time

BIG = 70000


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def send_body(self, status, reason, body, content_type="text/plain"):
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        print("REQUEST %s FROM %s VIA %s AGENT %s ACCEPT %s" % (
            self.path, self.client_address[0], self.headers.get("Via", "-"),
            self.headers.get("User-Agent", "-"), self.headers.get("Accept", "-")), flush=True)
        path = self.path
        if path.startswith("http://") or path.startswith("https://"):
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if path.startswith("/files/"):
            name = os.path.basename(path[len("/files/"):])
            try:
                with open(os.path.join(self.root, name), "rb") as f:
                    body = f.read()
            except OSError:
                self.send_body(404, "Not Found", b"<html>no such file</html>", "text/html")
                return
            self.send_body(200, "OK", body)
        elif path == "/missing":
            self.send_body(404, "Version file gone", b"<html>" + b"gone " * 20000 + b"</html>", "text/html")
        elif path == "/slow":
            self.send_response(200, "OK")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
        elif path == "/close":
            self.close_connection = True
            self.connection.shutdown(2)
        elif path == "/big":
            self.send_body(200, "OK", b"x" * BIG)
        elif path == "/bigchunked":
            self.send_response(200, "OK")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for _ in range(BIG // 1000):
                self.wfile.write(b"3e8\r\n" + b"[VersionFR]\n".ljust(1000, b"y") + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/redirect":
            self.send_response(302, "Found")
            self.send_header("Location", "/files/version.txt")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/ftp-redirect":
            self.send_response(302, "Found")
            self.send_header("Location", "ftp://127.0.0.1/version.txt")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/hostile":
            self.send_response(404, "Gone\xff\x1b[2J\x9b")
            self.send_header("X-Note", "\x1b]0;pwned\x07")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_body(404, "Not Found", b"unknown route")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    Handler.root = args.root
    server = Server((args.address, args.port), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY %d" % args.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
