"""A mail server for the tests, on loopback only.

Runs aiosmtpd (plain, STARTTLS or TLS from the first byte, with or without
authentication) and keeps every message it accepts in the capture folder:
msgN.eml (the bytes as received), msgN.txt (the envelope and the message as
Python's own e-mail parser decodes it, one "key<TAB>value" line each, line
breaks inside values written as \r and \n; each part's decoded payload in
msgN.partK.bin).
Other modes misbehave on purpose: --silent accepts connections and never
answers, --silent-at CMD answers everything until that command (MAIL or
QUIT) and nothing from then on, --stall-data stops reading once the message
data has begun, --close-data closes the connection once it has; each prints
what it did ("SILENT", "STALLING", "CLOSED").

Prints "READY <port>" once it listens. Run with the interpreter that sees
Debian's packages (/usr/bin/python3).
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--capture", default=".")
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--require-starttls", action="store_true")
    p.add_argument("--auth", help="USER:PASSWORD the server accepts; AUTH is then required")
    p.add_argument("--auth-mechs", default="PLAIN,LOGIN", help="mechanisms offered")
    p.add_argument("--refuse", action="append", default=[], help="recipient refused with 550")
    p.add_argument("--refuse-sender", action="append", default=[], help="sender refused with 553")
    p.add_argument("--no-ehlo", action="store_true", help="answer EHLO with 502")
    p.add_argument("--silent", action="store_true", help="accept and never answer")
    p.add_argument("--silent-at", choices=["MAIL", "QUIT"], help="never answer this command")
    p.add_argument("--stall-data", action="store_true", help="stop reading after 354")
    p.add_argument("--close-data", action="store_true", help="close the connection after 354")
    p.add_argument("--size-limit", type=int, default=64 * 1024 * 1024)
    p.add_argument("--discard", action="store_true", help="accept messages without keeping them")
    return p.parse_args()


class Capture:
    def __init__(self, folder, refused, refused_senders, discard):
        self.folder = folder
        self.discard = discard
        self.refused = {a.lower() for a in refused}
        self.refused_senders = {a.lower() for a in refused_senders}
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address.lower() in self.refused_senders:
            return "553 5.7.1 <%s>: Sender address rejected" % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused or address == "":
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg%d" % self.count)
        raw = envelope.original_content or envelope.content
        if self.discard:
            # Only what shows the message arrived whole, for benchmarks.
            lines = [("mail_from", envelope.mail_from), ("size", len(raw))]
            lines += [("rcpt", r) for r in envelope.rcpt_tos]
            self.write_summary(base, lines)
            return "250 OK: discarded %d" % self.count
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        parts = []
        for k, part in enumerate(msg.walk()):
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            name = "%s.part%d.bin" % (base, k)
            with open(name, "wb") as f:
                f.write(payload)
            parts.append({
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset(),
                "encoding": part.get("Content-Transfer-Encoding", ""),
                "filename": part.get_filename(),
                "payload": os.path.basename(name),
            })
        subject = msg.get("Subject", None)
        if subject is not None:
            subject = str(email.header.make_header(email.header.decode_header(subject)))
        login = session.login_data if session.authenticated else None
        if isinstance(login, bytes):
            login = login.decode()
        tls = session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None
        lines = [("helo", session.host_name), ("tls", "1" if tls else "0"),
                 ("login", login or ""), ("mail_from", envelope.mail_from), ("size", len(raw))]
        lines += [("mail_option", o) for o in envelope.mail_options]
        lines += [("rcpt", r) for r in envelope.rcpt_tos]
        lines += [("rcpt_option", o) for o in envelope.rcpt_options]
        lines += [("header", "%s\t%s" % (k, v)) for k, v in msg.items()]
        if subject is not None:
            lines.append(("subject", subject))
        for p in parts:
            lines.append(("part", "\t".join([p["content_type"], p["charset"] or "", p["encoding"] or "",
                                              p["filename"] or "", p["payload"]])))
        self.write_summary(base, lines)
        return "250 OK: queued as %d" % self.count

    @staticmethod
    def write_summary(base, lines):
        with open(base + ".txt.tmp", "w", encoding="utf-8") as f:
            for key, value in lines:
                value = str(value).replace("\r", "\\r").replace("\n", "\\n")
                f.write("%s\t%s\n" % (key, value))
        os.rename(base + ".txt.tmp", base + ".txt")


class NoEhloSMTP(SMTP):
    async def smtp_EHLO(self, hostname):
        await self.push("502 5.5.2 Error: command not recognized")


class StallingSMTP(SMTP):
    async def smtp_DATA(self, arg):
        if not self.envelope.rcpt_tos:
            await self.push("503 Error: need RCPT command")
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        print("STALLING", flush=True)
        await asyncio.sleep(3600)


class SilentAtSMTP(SMTP):
    silent_at = "MAIL"

    async def go_silent(self):
        print("SILENT %s" % self.silent_at, flush=True)
        await asyncio.sleep(3600)

    async def smtp_MAIL(self, arg):
        if self.silent_at == "MAIL":
            await self.go_silent()
        await super().smtp_MAIL(arg)

    async def smtp_QUIT(self, arg):
        if self.silent_at == "QUIT":
            await self.go_silent()
        await super().smtp_QUIT(arg)


class ClosingSMTP(SMTP):
    async def smtp_DATA(self, arg):
        if not self.envelope.rcpt_tos:
            await self.push("503 Error: need RCPT command")
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        print("CLOSED", flush=True)
        self.transport.abort()


def main():
    args = parse_args()
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    if args.silent:
        async def hold(reader, writer):
            await asyncio.sleep(3600)
        server = loop.run_until_complete(asyncio.start_server(hold, "127.0.0.1", args.port))
    else:
        handler = Capture(args.capture, args.refuse, args.refuse_sender, args.discard)
        kwargs = {"data_size_limit": args.size_limit, "hostname": "peer.test", "ident": "test peer"}
        if args.mode == "starttls":
            kwargs["tls_context"] = context
            kwargs["require_starttls"] = args.require_starttls
        if args.auth:
            user, password = args.auth.split(":", 1)
            offered = {m.strip().upper() for m in args.auth_mechs.split(",")}

            def authenticator(server, session, envelope, mechanism, auth_data):
                ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                      and auth_data.password.decode() == password)
                return AuthResult(success=ok, handled=False, auth_data=auth_data)

            kwargs["authenticator"] = authenticator
            kwargs["auth_required"] = True
            kwargs["auth_exclude_mechanism"] = {"LOGIN", "PLAIN"} - offered
            # aiosmtpd counts only STARTTLS as TLS; from the first byte is TLS too.
            kwargs["auth_require_tls"] = args.mode == "starttls"
        cls = SMTP
        if args.no_ehlo:
            cls = NoEhloSMTP
        elif args.stall_data:
            cls = StallingSMTP
        elif args.close_data:
            cls = ClosingSMTP
        elif args.silent_at:
            cls = SilentAtSMTP
            SilentAtSMTP.silent_at = args.silent_at
        factory = lambda: cls(handler, **kwargs)
        server = loop.run_until_complete(loop.create_server(
            factory, host="127.0.0.1", port=args.port,
            ssl=context if args.mode == "tls" else None))

    port = server.sockets[0].getsockname()[1]
    print("READY %d" % port, flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
