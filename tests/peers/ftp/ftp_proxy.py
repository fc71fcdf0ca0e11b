#!/usr/bin/python3
"""A classic FTP proxy for the tests: the client logs in to the proxy as
"USER user@host" or "USER user@host:port" (port 21 when none), the proxy
connects to that server from --bind, logs in there as "user" and from then
on relays the control connection line by line. Passive data connections are
relayed too: PASV and EPSV are both sent to the server as PASV, and the
client is given a port of the proxy that leads to the server's data port.
Active mode (PORT, EPRT) and TLS (AUTH) are refused: they cannot be relayed
this way. Logs "LOGIN user=<user> host=<host> port=<n>" and "DATA ..." lines.
"""
import argparse
import re
import socket
import threading

import relay


def read_reply(f):
    """One reply, all its lines (a multi-line reply ends with "ddd ")."""
    first = f.readline()
    lines = [first]
    if len(first) >= 4 and first[3:4] == b"-":
        end = first[:3] + b" "
        while True:
            line = f.readline()
            if not line:
                break
            lines.append(line)
            if line.startswith(end):
                break
    return b"".join(lines)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--listen", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--bind", default="127.0.0.3")
    a = p.parse_args()

    def data_relay(server_host, server_port):
        """A port of ours whose first connection is joined to the server's."""
        listener = socket.create_server((a.listen, 0))
        listener.settimeout(relay.TIMEOUT)

        def run():
            with listener:
                try:
                    client, _ = listener.accept()
                except OSError:
                    return
            with client, relay.connect_from(a.bind, server_host, server_port) as out:
                relay.say("DATA %s:%d" % (server_host, server_port))
                relay.relay(client, out)

        threading.Thread(target=run, daemon=True).start()
        return listener.getsockname()[1]

    def handle(conn):
        cf = conn.makefile("rb")
        conn.sendall(b"220 FTP proxy ready\r\n")
        while True:
            line = cf.readline().decode("utf-8", "replace").rstrip("\r\n")
            if not line:
                return
            m = re.fullmatch(r"USER (.*)@([^@:]+)(?::(\d+))?", line, re.IGNORECASE)
            if m:
                break
            if line.upper().startswith("AUTH"):
                conn.sendall(b"502 TLS is not relayed by this proxy\r\n")
            else:
                conn.sendall(b"530 Log in as user@host[:port]\r\n")
        user, host, port = m.group(1), m.group(2), int(m.group(3) or 21)
        try:
            server = relay.connect_from(a.bind, host, port)
        except OSError as e:
            relay.say("FAILED host=%s port=%d: %s" % (host, port, e))
            conn.sendall(b"421 Cannot reach the server\r\n")
            return
        relay.say("LOGIN user=%s host=%s port=%d" % (user, host, port))
        with server:
            sf = server.makefile("rb")
            read_reply(sf)  # the server's greeting; the client had ours
            server.sendall(("USER %s\r\n" % user).encode())
            conn.sendall(read_reply(sf))
            while True:
                line = cf.readline()
                if not line:
                    return
                verb = line.split(b" ", 1)[0].strip().upper()
                if verb in (b"PORT", b"EPRT"):
                    conn.sendall(b"502 Active mode is not relayed by this proxy\r\n")
                    continue
                if verb == b"AUTH":
                    conn.sendall(b"502 TLS is not relayed by this proxy\r\n")
                    continue
                if verb in (b"PASV", b"EPSV"):
                    server.sendall(b"PASV\r\n")
                    reply = read_reply(sf)
                    m = re.search(rb"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", reply)
                    if not reply.startswith(b"227") or not m:
                        conn.sendall(reply)
                        continue
                    n = [int(x) for x in m.groups()]
                    ours = data_relay("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
                    if verb == b"EPSV":
                        conn.sendall(b"229 Entering Extended Passive Mode (|||%d|)\r\n" % ours)
                    else:
                        h = a.listen.replace(".", ",").encode()
                        conn.sendall(b"227 Entering Passive Mode (%s,%d,%d)\r\n" % (h, ours // 256, ours % 256))
                    continue
                server.sendall(line)
                # A preliminary reply (1xx: a transfer starts) is followed
                # by the final one.
                while True:
                    reply = read_reply(sf)
                    conn.sendall(reply)
                    if not reply.startswith(b"1"):
                        break
                if verb == b"QUIT" or not reply:
                    return

    relay.serve(a.listen, a.port, handle)


if __name__ == "__main__":
    main()
