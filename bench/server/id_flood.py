#!/usr/bin/env python3
"""Memory of zestory-server under hostile ids and big forms (not a test: it prints figures).

Starts the server on a temp SQLite file and reads its resident memory (VmRSS) at start, after a
flood of write requests whose user ids are all distinct and 256 KiB to 1000 KiB long (each
answered "Error! invalid user id"), after a pause, and with CONNECTIONS keep-alive connections left
idle after one request of about 900 KiB each. The requests come from ADDRESSES loopback
addresses (127.0.0.1, 127.0.0.2, ...).

    bench/server/id_flood.py [--server PATH] [--requests 2000] [--addresses 10]
                             [--connections 200]
"""
import argparse
import os
import random
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

KEY = "flood-key-0123456789abcdef0123456789abcd"


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def request(body):
    return (f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def read_reply(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head.split(b"\r\n")[0] + b" " + rest[:length]


def connect(port, address):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((address, 0))
    s.connect(("127.0.0.1", port))
    return s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default=os.path.join(here, "../../build/release/server/zestory-server"))
    ap.add_argument("--requests", type=int, default=2000)
    ap.add_argument("--addresses", type=int, default=10)
    ap.add_argument("--connections", type=int, default=200)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="zestory-flood.")
    settings = os.path.join(work, "settings.json")
    with open(settings, "w") as f:
        # The request limit per address high enough that the flood is not cut short by it.
        f.write('{"api_key": "%s", "access_log": false, "requests_per_second": 1e6, '
                '"request_burst": 1e6, "max_connections_per_address": 100000}' % KEY)
    # The operators' listener on a free port, in builds that have one.
    helptext = subprocess.run([a.server, "--help"], capture_output=True, text=True).stdout
    admin = ["--admin-listen", "127.0.0.1:0"] if "--admin-listen" in helptext else []
    proc = subprocess.Popen([a.server, "--listen", "127.0.0.1:0", *admin, "--settings", settings,
                             "--database", "sqlite:" + os.path.join(work, "flood.db")],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline()
        port = int(line.strip().rsplit(":", 1)[1])
        time.sleep(0.3)
        print(f"server: {a.server}")
        print(f"rss at start: {rss_mib(proc.pid):.1f} MiB")
        rng = random.Random(1)
        socks = [connect(port, f"127.0.0.{i + 1}") for i in range(a.addresses)]
        answers = {}
        start = time.monotonic()
        for i in range(a.requests):
            size = rng.randint(256, 1000) * 1024
            uid = (f"{i:08d}" + "x" * size)[:size]
            body = (f"api_key={KEY}&update_currency=true&user_id={uid}"
                    f"&currency1=1&currency2=1").encode()
            s = socks[i % len(socks)]
            s.sendall(request(body))
            r = read_reply(s).decode(errors="replace")
            answers[r] = answers.get(r, 0) + 1
            if proc.poll() is not None:
                print(f"the server ended after {i + 1} requests (status {proc.returncode})")
                return 1
        took = time.monotonic() - start
        print(f"{a.requests} requests with distinct ids of 256 to 1000 KiB from {a.addresses} "
              f"addresses in {took:.1f} s; replies: {answers}")
        print(f"rss after the flood: {rss_mib(proc.pid):.1f} MiB")
        for s in socks:
            s.close()
        time.sleep(2)
        print(f"rss 2 s later: {rss_mib(proc.pid):.1f} MiB")
        idle = []
        field = "y" * (900 * 1024)
        for i in range(a.connections):
            s = connect(port, f"127.0.0.{i % a.addresses + 1}")
            body = (f"api_key={KEY}&get_currency=true&user_id=u{i}&pad={field}").encode()
            s.sendall(request(body))
            read_reply(s)
            idle.append(s)
        time.sleep(0.5)
        print(f"rss with {a.connections} idle connections after a 900 KiB request each: "
              f"{rss_mib(proc.pid):.1f} MiB")
        for s in idle:
            s.close()
    finally:
        proc.terminate()
        proc.wait()
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
