#!/usr/bin/python3
"""A SOCKS4 and SOCKS4a proxy (CONNECT only) for the tests: no Debian
server speaks 4a. Host names sent by the client are resolved here, first
through --map NAME=ADDRESS, so a name the client cannot resolve proves that
the proxy did. With --user, any other user id is refused. Connections out
leave from --bind. Logs "CONNECT user=<id> host=<name or address>
port=<n>" and "REFUSED ..." lines.
"""
import argparse
import socket
import struct

import relay

GRANTED, REJECTED = 0x5A, 0x5B


def read_until_nul(conn, limit=255):
    out = b""
    while not out.endswith(b"\0"):
        c = conn.recv(1)
        if not c or len(out) > limit:
            raise ValueError("bad request")
        out += c
    return out[:-1].decode("utf-8", "replace")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--listen", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--bind", default="127.0.0.3")
    p.add_argument("--user", default=None)
    p.add_argument("--map", action="append", default=[])
    a = p.parse_args()
    names = dict(m.split("=", 1) for m in a.map)

    def handle(conn):
        head = conn.recv(8, socket.MSG_WAITALL)
        version, command, port = struct.unpack("!BBH", head[:4])
        user = read_until_nul(conn)
        address = socket.inet_ntoa(head[4:8])
        host = address
        if head[4:7] == b"\0\0\0" and head[7] != 0:
            host = read_until_nul(conn)  # 4a: the name comes after the id
        reply = lambda code: conn.sendall(struct.pack("!BBH", 0, code, 0) + b"\0\0\0\0")
        if version != 4 or command != 1 or (a.user is not None and user != a.user):
            relay.say("REFUSED user=%s host=%s port=%d" % (user, host, port))
            return reply(REJECTED)
        try:
            target = names.get(host) or socket.gethostbyname(host)
            out = relay.connect_from(a.bind, target, port)
        except OSError as e:
            relay.say("FAILED host=%s port=%d: %s" % (host, port, e))
            return reply(REJECTED)
        relay.say("CONNECT user=%s host=%s port=%d" % (user, host, port))
        reply(GRANTED)
        with out:
            relay.relay(conn, out)

    relay.serve(a.listen, a.port, handle)


if __name__ == "__main__":
    main()
