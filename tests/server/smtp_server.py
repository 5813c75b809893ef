#!/usr/bin/python3
"""A throwaway SMTP server for the mail tests (Debian's python3-aiosmtpd).

  smtp_server.py certs DIR
      writes a certificate authority (ca.pem), a server certificate for
      localhost / 127.0.0.1 signed by it (server.pem, server.key) and a second,
      unrelated authority (other-ca.pem).
  smtp_server.py serve DIR --cert PEM --key KEY [--plain] --user U --password P
      listens on 127.0.0.1 on a free port (or --port N), prints "port N" and then writes each
      message it accepts to DIR/mail-N.json (envelope, data, whether TLS and
      AUTH were in use). With --plain it offers no STARTTLS; --refuse ADDRESS
      refuses that recipient; --refuse-data ADDRESS takes a message to that
      recipient and then refuses it (554); --stall-data takes a message and
      never answers its final "."; --stall-quit never answers QUIT;
      --idle-timeout S closes a connection that has been silent for S seconds.
      Each connection it accepts is counted in DIR/connections.
"""
import argparse
import asyncio
import base64
import datetime
import json
import logging
import os
import ssl
import sys
import warnings

warnings.filterwarnings("ignore")
logging.disable(logging.WARNING)

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def make_certs(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress

    now = datetime.datetime.utcnow()

    def name(cn):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    def authority(cn):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder().subject_name(name(cn)).issuer_name(name(cn))
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=30))
                .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
                .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True,
                                             crl_sign=True, content_commitment=False,
                                             key_encipherment=False, data_encipherment=False,
                                             key_agreement=False, encipher_only=False,
                                             decipher_only=False), critical=True)
                .sign(key, hashes.SHA256()))
        return key, cert

    def pem(cert):
        return cert.public_bytes(serialization.Encoding.PEM)

    ca_key, ca = authority("Zestory test mail authority")
    _, other = authority("Some other authority")
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder().subject_name(name("localhost")).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([
                x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(pem(ca))
    with open(os.path.join(folder, "other-ca.pem"), "wb") as f:
        f.write(pem(other))
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(pem(cert))
    with open(os.path.join(folder, "server.key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


class Recorder:
    def __init__(self, folder, refused, refused_data=(), stall_data=False, stall_quit=False):
        self.folder = folder
        self.refused = set(refused)
        self.refused_data = set(refused_data)
        self.stall_data = stall_data
        self.stall_quit = stall_quit
        self.count = 0
        self.connections = 0

    def connected(self):
        self.connections += 1
        path = os.path.join(self.folder, "connections")
        with open(path + ".tmp", "w") as f:
            f.write("%d\n" % self.connections)
        os.rename(path + ".tmp", path)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.stall_data:
            await asyncio.sleep(3600)
        if self.refused_data.intersection(envelope.rcpt_tos):
            return "554 5.7.1 Message refused"
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": base64.b64encode(envelope.original_content or envelope.content).decode(),
            "tls": session.ssl is not None,
            "authenticated": bool(session.authenticated),
        }
        path = os.path.join(self.folder, "mail-%d.json" % self.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        if self.stall_quit:
            await asyncio.sleep(3600)
        return "221 Bye"


def serve(args):
    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)

    context = None
    if not args.plain:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    recorder = Recorder(args.dir, args.refuse or [], args.refuse_data or [], args.stall_data,
                        args.stall_quit)

    def factory():
        recorder.connected()
        return SMTP(recorder, hostname="localhost", tls_context=context,
                    require_starttls=not args.plain, auth_required=True,
                    auth_require_tls=not args.plain, authenticator=authenticator,
                    timeout=args.idle_timeout)

    async def main():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, "127.0.0.1", args.port, reuse_address=True)
        print("port %d" % server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    asyncio.run(main())


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("certs")
    c.add_argument("dir")
    s = sub.add_parser("serve")
    s.add_argument("dir")
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--plain", action="store_true")
    s.add_argument("--user", default="")
    s.add_argument("--password", default="")
    s.add_argument("--refuse", action="append", help="a recipient to refuse (550)")
    s.add_argument("--refuse-data", action="append",
                   help="a recipient whose message is refused after its data (554)")
    s.add_argument("--stall-data", action="store_true", help="never answer a message's end")
    s.add_argument("--stall-quit", action="store_true", help="never answer QUIT")
    s.add_argument("--port", type=int, default=0, help="the port to listen on (0: a free one)")
    s.add_argument("--idle-timeout", type=float, default=30,
                   help="seconds of silence before a connection is closed")
    args = parser.parse_args()
    if args.command == "certs":
        make_certs(args.dir)
    else:
        os.makedirs(args.dir, exist_ok=True)
        serve(args)


if __name__ == "__main__":
    sys.exit(main())
