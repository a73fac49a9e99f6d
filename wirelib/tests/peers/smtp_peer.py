"""SMTP test server for the wirelib tests, on aiosmtpd.

Usage: smtp_peer.py PORT MODE CERT KEY OUTDIR USER PASSWORD
  MODE plain     no TLS at all; mail without AUTH, AUTH accepted in the clear
       starttls  offers STARTTLS; AUTH required, only after it
       tls       implicit TLS from the first byte; AUTH required
Each accepted mail is stored as OUTDIR/N.eml (the bytes after DATA) and
OUTDIR/N.env (MAIL FROM, then each RCPT TO, one per line) and OUTDIR/N.tls
("1" when the mail came over TLS, else "0"). Every AUTH attempt appends a
line "AUTH <login>" to OUTDIR/auth.log. Prints "READY".

SMTP_PEER_SILENCE_S in the environment makes a silent server: each
connection waits that many seconds (after the handshake in tls mode) before
its greeting, what the client sends meanwhile kept for the session, and is then
served; -1 never greets it.
"""
import asyncio
import os
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

port, mode, cert, key, outdir, user, password = sys.argv[1:8]


class Handler:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        base = os.path.join(outdir, str(Handler.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        with open(base + ".tls", "w") as f:
            tls = server.transport.get_extra_info("ssl_object") is not None
            f.write("1" if tls else "0")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else "?"
    with open(os.path.join(outdir, "auth.log"), "a") as f:
        f.write("AUTH " + login + "\n")
    ok = isinstance(auth_data, LoginPassword) and \
        auth_data.login == user.encode() and auth_data.password == password.encode()
    return AuthResult(success=ok)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
kwargs = dict(authenticator=authenticator, auth_required=mode != "plain")
if mode == "plain":
    kwargs["auth_require_tls"] = False
elif mode == "starttls":
    kwargs["tls_context"] = context
    kwargs["auth_require_tls"] = True
else:
    # aiosmtpd counts only STARTTLS as encryption; this connection is TLS
    # from its first byte.
    kwargs["ssl_context"] = context
    kwargs["auth_require_tls"] = False

silence = float(os.environ.get("SMTP_PEER_SILENCE_S", "0"))


class SilentSMTP(SMTP):
    async def _handle_client(self):
        if silence < 0:
            await asyncio.Event().wait()
        await asyncio.sleep(silence)
        await super()._handle_client()


class SilentController(Controller):
    def factory(self):
        return SilentSMTP(self.handler, **self.SMTP_kwargs)


controller = (SilentController if silence else Controller)(Handler(), hostname="127.0.0.1", port=int(port),
                                                           **kwargs)
controller.start()
print("READY", flush=True)
while True:
    time.sleep(3600)
