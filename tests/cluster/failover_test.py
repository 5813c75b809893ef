#!/usr/bin/env python3
"""Primary failovers under a write load, on a cluster started by scripts/cluster.

Writer threads each own one player and send "update_user_data_scratch" through HAProxy's game
port, each write with a value of its own (the player's coins count up by one per write); every
write answered with a success is recorded. Meanwhile the database primary is killed, again and
again: SIGKILL of its Patroni and of its postgres processes at once, as a crashed machine would
leave them. Patroni promotes the synchronous standby, HAProxy sends the servers' new connections
there, the killed node is started again and rejoins as a standby, and once all three nodes are
back (with a synchronous standby) the next primary is killed.

At the end every acknowledged value must be in the ledger of the primary then. Prints per
failover the seconds without any acknowledged write and the requests failed, what the failed
requests got back, and last "N failovers, M acknowledged writes lost"; exit 1 on any loss.

    failover_test.py --dir DIR [--failovers 20] [--writers 16]
"""

import argparse
import collections
import http.client
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NODES = ["node1", "node2", "node3"]


def read_ports(cluster_dir):
    ports = {}
    with open(os.path.join(cluster_dir, "ports")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            ports[key] = int(value)
    return ports


def read_text(path):
    with open(path) as f:
        return f.read().strip()


class Cluster:
    def __init__(self, cluster_dir):
        self.dir = cluster_dir
        self.ports = read_ports(cluster_dir)
        self.api_key = read_text(os.path.join(cluster_dir, "conf", "api_key"))

    def api(self, node, path):
        url = f"http://127.0.0.1:{self.ports[node + '_api']}/{path}"
        try:
            with urllib.request.urlopen(url, timeout=1) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as e:
            return e.code, b""
        except OSError:
            return None, b""

    def primary(self):
        for node in NODES:
            status, _ = self.api(node, "primary")
            if status == 200:
                return node
        return None

    def members(self):
        for node in NODES:
            status, body = self.api(node, "cluster")
            if status == 200:
                return json.loads(body).get("members", [])
        return []

    def healthy(self):
        roles = [m.get("role") for m in self.members() if m.get("state") in ("running", "streaming")]
        return len(roles) == 3 and roles.count("leader") == 1 and "sync_standby" in roles

    def kill_node(self, node):
        """SIGKILL of the node's Patroni and of its postmaster with every postgres child."""
        pids = []
        pid_file = os.path.join(self.dir, "run", node + ".pid")
        pids.append(int(read_text(pid_file)))
        # runuser (as root) sits between the pid file's process and Patroni.
        pids += children(pids[0])
        postmaster_file = os.path.join(self.dir, node, "data", "postmaster.pid")
        try:
            postmaster = int(read_text(postmaster_file).splitlines()[0])
            pids += [postmaster] + children(postmaster)
        except (OSError, ValueError, IndexError):
            pass
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def start_node(self, node):
        subprocess.run([os.path.join(ROOT, "scripts", "cluster"), "start-node", "--dir", self.dir],
                       env=dict(os.environ, NODE=node), check=True)

    def ledger_values(self, prefix):
        url = read_text(os.path.join(self.dir, "conf", "database_url"))
        out = subprocess.run(
            ["/usr/lib/postgresql/15/bin/psql", "-XAtq", url, "-c",
             "SELECT user_id, new_coins FROM ledger WHERE user_id LIKE '" + prefix + "%'"],
            check=True, capture_output=True, text=True).stdout
        values = set()
        for line in out.splitlines():
            user, _, coins = line.partition("|")
            values.add((user, int(coins)))
        return values


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


class Writer(threading.Thread):
    def __init__(self, cluster, user, stop, log):
        super().__init__(daemon=True)
        self.cluster, self.user, self.stop, self.log = cluster, user, stop, log
        self.value = 0
        self.conn = None

    def post(self, action, fields):
        body = urllib.parse.urlencode([("api_key", self.cluster.api_key), (action, "true")] + fields)
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.cluster.ports["game"], timeout=20)
        try:
            self.conn.request("POST", "/", body, {"Content-Type": "application/x-www-form-urlencoded"})
            reply = self.conn.getresponse()
            return reply.status, reply.read().decode(errors="replace")
        except (OSError, http.client.HTTPException) as e:
            self.conn.close()
            self.conn = None
            return None, type(e).__name__

    def register(self):
        fields = [("user_id", self.user), ("email", self.user + "@example.com"),
                  ("first_name", "Fail"), ("last_name", "Over"), ("photo_url", "https://example.com/p.jpg")]
        for _ in range(100):
            status, text = self.post("set_login_data", fields)
            if status == 200 and "Error" not in text:
                return
            time.sleep(0.2)
        raise RuntimeError(f"could not register {self.user}: {status} {text[:200]}")

    def run(self):
        while not self.stop.is_set():
            self.value += 1
            start = time.monotonic()
            status, text = self.post("update_user_data_scratch", [
                ("user_id", self.user), ("currency1", str(self.value)), ("currency2", "1.5"),
                ("tickets", "3")])
            end = time.monotonic()
            ok = status == 200 and "Error" not in text
            self.log.record(self.user, self.value, start, end, ok, status, text)
            if not ok:
                time.sleep(0.05)


class Log:
    def __init__(self):
        self.lock = threading.Lock()
        self.acknowledged = set()
        self.successes = []  # end times
        self.failures = []  # (start, end, what)

    def record(self, user, value, start, end, ok, status, text):
        with self.lock:
            if ok:
                self.acknowledged.add((user, value))
                self.successes.append(end)
            else:
                what = f"{status} {' '.join(text.split())[:90]}" if status else f"no reply ({text})"
                self.failures.append((start, end, what))


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--failovers", type=int, default=20)
    parser.add_argument("--writers", type=int, default=16)
    args = parser.parse_args()

    cluster = Cluster(args.dir)
    if not wait_for(cluster.healthy, 120):
        sys.exit("the cluster is not healthy: " + json.dumps(cluster.members()))
    log = Log()
    stop = threading.Event()
    prefix = f"failover-{int(time.time())}-"
    writers = [Writer(cluster, f"{prefix}{i}", stop, log) for i in range(args.writers)]
    for w in writers:
        w.register()
    for w in writers:
        w.start()
    time.sleep(3)

    rounds = []
    for k in range(1, args.failovers + 1):
        victim = cluster.primary()
        if victim is None:
            sys.exit("no primary before failover %d" % k)
        killed_at = time.monotonic()
        cluster.kill_node(victim)
        if not wait_for(lambda: cluster.primary() not in (None, victim), 60):
            stop.set()
            sys.exit(f"failover {k}: no new primary 60 s after killing {victim}")
        promoted_at = time.monotonic()
        new_primary = cluster.primary()
        # The servers write again once their connections reach the new primary.
        with log.lock:
            n0 = len(log.successes)
        wait_for(lambda: len(log.successes) > n0 + args.writers, 30)
        cluster.start_node(victim)
        if not wait_for(cluster.healthy, 180):
            stop.set()
            sys.exit(f"failover {k}: {victim} did not rejoin: " + json.dumps(cluster.members()))
        time.sleep(1)
        rounds.append((k, victim, new_primary, killed_at, promoted_at, time.monotonic()))

    time.sleep(2)
    stop.set()
    for w in writers:
        w.join(30)

    # promotion_s: from the kill to a new primary on Patroni's API; no_service_s: the longest time
    # without an acknowledged write around the kill.
    print("failover  killed  promoted  promotion_s  no_service_s  failed_requests")
    what_failed = collections.Counter()
    gaps, failed_counts = [], []
    with log.lock:
        successes = sorted(log.successes)
        failures = list(log.failures)
    for k, victim, new_primary, killed_at, promoted_at, end in rounds:
        # The longest time without any acknowledged write from shortly before the kill to the end
        # of the round.
        times = [t for t in successes if killed_at - 1 <= t <= end]
        edges = [killed_at - 1] + times + [end]
        gap = max(b - a for a, b in zip(edges, edges[1:]))
        failed = [f for f in failures if killed_at - 1 <= f[1] <= end]
        for f in failed:
            what_failed[f[2]] += 1
        gaps.append(gap)
        failed_counts.append(len(failed))
        print(f"{k:8d}  {victim:6s}  {new_primary:8s}  {promoted_at - killed_at:11.1f}"
              f"  {gap:12.1f}  {len(failed):15d}")
    if gaps:
        print(f"without service: median {statistics.median(gaps):.1f} s, longest {max(gaps):.1f} s;"
              f" failed requests per failover: median {statistics.median(failed_counts):.0f}")
    print("what the failed requests got:")
    for what, count in what_failed.most_common():
        print(f"  {count:6d}  {what}")

    stored = cluster.ledger_values(prefix)
    lost = sorted(log.acknowledged - stored)
    for user, value in lost[:20]:
        print(f"lost: {user} coins={value}")
    print(f"{len(log.acknowledged)} acknowledged writes, {len(failures)} failed requests")
    print(f"{len(rounds)} failovers, {len(lost)} acknowledged writes lost")
    sys.exit(1 if lost else 0)


if __name__ == "__main__":
    main()
