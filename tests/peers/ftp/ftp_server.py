#!/usr/bin/python3
"""The FTP server of the upload tests: pyftpdlib with one account.

Plain FTP, explicit TLS ("AUTH TLS", protected data required) or implicit
TLS (pyftpdlib has none: the accepted connection is wrapped in TLS before the
greeting). A folder whose change is refused and a folder where uploads are
refused are made under the root. --read-limit slows uploads down (a
transfer that lasts). With --only-from, connections from any
other address are turned away, so that a test through a proxy proves that
the traffic went through it. Lines for the tests on stdout:
  READY <port>, PEER <address>, TURNED AWAY <address>, RECEIVED <path>
and pyftpdlib's own log of every command.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer
from OpenSSL import SSL


def say(text):
    print(text, flush=True)


class TlsDataHandler(TLS_DTPHandler):
    # A client may start the data connection's TLS handshake before the
    # transfer command arrives; pyftpdlib would take that early input for a
    # hang-up and close the connection.
    def readable(self):
        return self._ssl_accepting or super().readable()

    def handle_ssl_established(self):
        say("DATA TLS %s" % self.socket.get_protocol_version_name())
        super().handle_ssl_established()


def handler_class(base, only_from, implicit):
    class Handler(base):
        def handle(self):
            if only_from and self.remote_ip != only_from:
                say("TURNED AWAY %s" % self.remote_ip)
                self.respond("421 Only %s may connect." % only_from)
                self.close_when_done()
                return
            say("PEER %s" % self.remote_ip)
            if implicit:
                # Implicit FTPS: TLS from the first byte, data protected.
                self.secure_connection(self.ssl_context)
                self._pbsz = True
                self._prot = True
            super().handle()

        def on_file_received(self, file):
            say("RECEIVED %s" % file)

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--address", default="127.0.0.2")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--refused-folder", default="refused")
    p.add_argument("--readonly-folder", default="readonly")
    p.add_argument("--tls", choices=["none", "explicit", "implicit"], default="none")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--only-from", default="")
    p.add_argument("--read-limit", type=int, default=0,
                   help="bytes a second an upload may arrive at (plain FTP only)")
    a = p.parse_args()

    logging.basicConfig(stream=sys.stdout, level=logging.INFO, format="%(message)s")
    root = os.path.realpath(a.root)
    for folder in (a.refused_folder, a.readonly_folder):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, root, perm="elradfmwMT")
    auth.override_perm(a.user, os.path.join(root, a.refused_folder), perm="", recursive=True)
    auth.override_perm(a.user, os.path.join(root, a.readonly_folder), perm="elr", recursive=True)

    if a.tls == "none":
        base = FTPHandler
        if a.read_limit:
            class SlowDataHandler(ThrottledDTPHandler):
                read_limit = a.read_limit
            base.dtp_handler = SlowDataHandler
    else:
        base = TLS_FTPHandler
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(a.cert)
        context.use_privatekey_file(a.key)
        # Clients resume the control connection's TLS session on the data
        # connection; OpenSSL refuses that without a session id context.
        context.set_session_id(b"orv-ftp-test")
        base.ssl_context = context
        base.dtp_handler = TlsDataHandler
        base.tls_control_required = True
        base.tls_data_required = True
    handler = handler_class(base, a.only_from, a.tls == "implicit")
    handler.authorizer = auth
    # Log the commands that show how the client connected (not PASS).
    handler.log_cmds_list = list(FTPHandler.log_cmds_list) + [
        "AUTH", "PBSZ", "PROT", "PASV", "EPSV", "PORT", "EPRT", "CWD", "TYPE", "QUIT"]
    handler.timeout = 60
    # A refused password is answered at once, not after pyftpdlib's pause.
    handler.auth_failed_timeout = 0
    handler.banner = "orv test server ready"

    server = FTPServer((a.address, a.port), handler)
    say("READY %d" % a.port)
    server.serve_forever(timeout=1.0)


if __name__ == "__main__":
    main()
