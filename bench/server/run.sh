#!/usr/bin/env bash
# Load figures for zestory-server: starts the server on loopback (raw HTTP baseline, SQLite in a
# temp file, PostgreSQL in a throwaway cluster), drives it with wrk and prints requests per second
# and latency percentiles for each action mix. Not a test: it only prints figures.
#
#   bench/server/run.sh [--server PATH] [--duration SECONDS] [--connections N] [--threads N]
#                       [--engines "baseline sqlite postgres"] [--mixes "read write login"]
#                       [--users N] [--io-threads N] [--workers N] [--pg-pool N] [--rate N]
#                       [--tls]
#
# --rate N paces the second run of each mix at N requests per second instead of half of the
# measured peak, so two builds can be compared at the same load. --tls drives the server's HTTPS
# listener (a throwaway certificate made here with openssl) instead of plain HTTP.
#
# Every request goes to 127.0.0.1 only; each wrk run is bounded by --duration.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/common.sh"
server=""
duration=10
connections=64
threads=4
engines="baseline sqlite postgres"
mixes="read write login"
users=1000
io_threads=4
workers=""
pg_pool=""
rate=""
tls=""

while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --engines) engines=$2; shift 2 ;;
    --mixes) mixes=$2; shift 2 ;;
    --users) users=$2; shift 2 ;;
    --io-threads) io_threads=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --pg-pool) pg_pool=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --tls) tls=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

need_server_and_wrk

work=$(mktemp -d /tmp/zestory-bench.XXXXXX)
server_pid=""
pg_dir=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$pg_dir" ]; then
    "$root/scripts/pg-cluster" stop "$pg_dir" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

key=$(random_key)
# The access log is off: a line per request to a file measures the disk, not the server. The
# limits are kept (their bookkeeping is part of the cost) but set high enough that one address
# driving thousands of players is never refused.
tls_settings=""
if [ -n "$tls" ]; then
  command -v openssl >/dev/null || { echo "openssl is missing (scripts/install-deps)" >&2; exit 1; }
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/tls.key" -out "$work/tls.pem" >/dev/null 2>&1
  tls_settings=", \"tls_certificate_file\": \"$work/tls.pem\", \"tls_private_key_file\": \"$work/tls.key\""
fi
worker_settings=""
[ -n "$workers" ] && worker_settings=", \"worker_threads\": $workers"
cat >"$work/settings.json" <<EOF
{ "api_key": "$key", "access_log": false, "io_threads": $io_threads$worker_settings,
  "requests_per_second": 1e9, "request_burst": 1e9, "player_writes_per_second": 1e9,
  "player_write_burst": 1e9, "creations_per_second": 1e9, "creation_burst": 1e9$tls_settings }
EOF
chmod 600 "$work/settings.json"

# Starts the server with the given extra arguments and sets $port from its "listening on" line.
start_server() {
  local log="$work/server.log"
  local extra=()
  [ -n "$tls" ] && extra=(--listen-tls 127.0.0.1:0)
  # Asked before the start: the loop below reads the server's output at once.
  local admin
  admin=$(admin_flag "$server")
  # shellcheck disable=SC2086
  "$server" --listen 127.0.0.1:0 $admin "${extra[@]}" --settings "$work/settings.json" "$@" \
    >"$work/server.out" 2>"$log" &
  server_pid=$!
  port=""
  for _ in $(seq 1 200); do
    port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/server.out" | head -n 1)
    tls_port=$(sed -n 's/^listening with TLS on .*:\([0-9][0-9]*\)$/\1/p' "$work/server.out" | head -n 1)
    [ -n "$port" ] && { [ -z "$tls" ] || [ -n "$tls_port" ]; } && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the server did not start:" >&2
  tail -n 20 "$log" >&2
  exit 1
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# Registers the pool of players over one keep-alive connection, so reads and writes hit real rows.
seed_players() {
  python3 - "$port" "$key" "$users" <<'EOF'
import http.client, sys, urllib.parse
port, key, users = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
headers = {"Content-Type": "application/x-www-form-urlencoded"}
for i in range(1, users + 1):
    uid = f"bench-player-{i}"
    body = urllib.parse.urlencode([("api_key", key), ("set_login_data", "true"), ("user_id", uid),
                                   ("email", uid + "@example.com"), ("first_name", "Bench"),
                                   ("last_name", "Player"), ("photo_url", "https://example.com/p.jpg")])
    conn.request("POST", "/", body, headers)
    reply = conn.getresponse()
    text = reply.read().decode()
    if reply.status != 200 or "Error!" in text:
        sys.exit(f"seeding failed for {uid}: {reply.status} {text[:200]}")
    # Give every player a wallet, so "get_currency" answers balances rather than "NULL".
    body = urllib.parse.urlencode([("api_key", key), ("update_user_data_scratch", "true"), ("user_id", uid),
                                   ("currency1", "1000"), ("currency2", "5.5"), ("tickets", "10")])
    conn.request("POST", "/", body, headers)
    reply = conn.getresponse()
    reply.read()
EOF
}

# The server's CPU time (user + system, every thread, in clock ticks) and its context switches
# (voluntary and not, summed over its threads, which live as long as the server).
server_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
server_switches() {
  cat /proc/"$server_pid"/task/*/status 2>/dev/null |
    awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

# run_wrk MIX CONNECTIONS [RATE] -> prints the ZESTORY summary line of wrk's run, with the
# server's CPU microseconds and context switches per request appended.
run_wrk() {
  local line cpu0 cs0 cpu1 cs1
  cpu0=$(server_cpu_ticks)
  cs0=$(server_switches)
  line=$(run_wrk_only "$@")
  cpu1=$(server_cpu_ticks)
  cs1=$(server_switches)
  awk -v l="$line" -v c="$((cpu1 - cpu0))" -v s="$((cs1 - cs0))" -v hz="$(getconf CLK_TCK)" 'BEGIN {
    n = 0; if (match(l, /requests=[0-9]+/)) n = substr(l, RSTART + 9, RLENGTH - 9) + 0
    if (n > 0) printf "%s cpu_us=%.1f cs=%.2f\n", l, c * 1e6 / hz / n, s / n
    else printf "%s cpu_us=0 cs=0\n", l }'
}

run_wrk_only() {
  local mix=$1 conns=$2 rate=${3:-0}
  local t=$threads
  [ "$conns" -lt "$t" ] && t=$conns
  ZESTORY_BENCH_MODE=$mix ZESTORY_BENCH_KEY=$key ZESTORY_BENCH_USERS=$users \
    ZESTORY_BENCH_RATE=$rate ZESTORY_BENCH_THREADS=$t \
    wrk -t "$t" -c "$conns" -d "${duration}s" --timeout 5s -s "$here/zestory.lua" \
    "$target" 2>"$work/wrk.err" | grep '^ZESTORY' | sed 's/^ZESTORY //' || {
    cat "$work/wrk.err" >&2
    echo "rps=0 p50_ms=0 p99_ms=0 max_ms=0 requests=0 bad=?"
  }
  if [ -s "$work/wrk.err" ]; then sed 's/^/  wrk: /' "$work/wrk.err" | head -n 3 >&2; fi
}

target_url() {
  if [ -n "$tls" ]; then echo "https://127.0.0.1:$tls_port/"; else echo "http://127.0.0.1:$port/"; fi
}

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

results="$work/results"
: >"$results"
report() { # engine mix kind line
  printf '%-9s %-6s %-10s %10s %9s %9s %9s %6s %8s %7s\n' "$1" "$2" "$3" "$(field rps "$4")" \
    "$(field p50_ms "$4")" "$(field p99_ms "$4")" "$(field max_ms "$4")" "$(field bad "$4")" \
    "$(field cpu_us "$4")" "$(field cs "$4")" | tee -a "$results"
}

# The time of one small fdatasync in the work folder (where the databases live): a durable
# commit's floor, printed beside the write figures.
fsync_time() {
  python3 - "$work" <<'EOF'
import os, statistics, sys, time
path = os.path.join(sys.argv[1], "fsync.probe")
fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
times = []
for i in range(50):
    os.pwrite(fd, b"x" * 4096, (i % 8) * 4096)
    t = time.perf_counter()
    os.fdatasync(fd)
    times.append((time.perf_counter() - t) * 1000)
os.close(fd)
os.unlink(path)
print(f"median {statistics.median(times):.2f} ms, p90 {sorted(times)[44]:.2f} ms")
EOF
}

echo "server: $server"
echo "transport: $([ -n "$tls" ] && echo "HTTPS (TLS)" || echo "plain HTTP")"
echo "wrk: $threads threads, $connections connections, ${duration}s per run, $users players, $(nproc) cores"
# Other work on the machine skews every figure: the load average says how much there was.
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "fdatasync of 4 KiB in $work: $(fsync_time)"
echo "cpu_us, cs: the server's CPU microseconds and context switches per request"
printf '%-9s %-6s %-10s %10s %9s %9s %9s %6s %8s %7s\n' engine mix run req/s p50_ms p99_ms max_ms bad \
  cpu_us cs
for engine in $engines; do
  case "$engine" in
    baseline) start_server --baseline ;;
    sqlite) start_server --database "sqlite:$work/bench.db" ;;
    postgres)
      pg_dir="$work/pg"
      url=$("$root/scripts/pg-cluster" start "$pg_dir")
      [ -n "$pg_pool" ] && url="$url?pool_size=$pg_pool"
      start_server --database "$url"
      ;;
    *) echo "unknown engine $engine" >&2; exit 2 ;;
  esac
  if [ "$engine" = baseline ]; then
    engine_mixes=baseline
  else
    seed_players
    engine_mixes=$mixes
  fi
  target=$(target_url)
  for mix in $engine_mixes; do
    peak=$(run_wrk "$mix" "$connections")
    report "$engine" "$mix" peak "$peak"
    # Half of the peak rate, paced inside wrk (see README): the p99 that a loaded but not
    # saturated server shows.
    half=$(($(field rps "$peak") / 2))
    kind=half
    if [ -n "$rate" ]; then
      half=$rate
      kind="at$rate"
    fi
    if [ "$half" -gt 0 ]; then
      report "$engine" "$mix" "$kind" "$(run_wrk "$mix" "$connections" "$half")"
    fi
  done
  stop_server
  if [ -n "$pg_dir" ]; then
    "$root/scripts/pg-cluster" stop "$pg_dir" >/dev/null
    pg_dir=""
  fi
done
echo "fdatasync of 4 KiB in $work: $(fsync_time)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
