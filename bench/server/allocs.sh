#!/usr/bin/env bash
# Heap allocations per request of zestory-server, counted by valgrind (memcheck's "total heap
# usage" at exit): the server runs under valgrind, gets N requests of one kind over one keep-alive
# connection and is stopped; the same with no requests gives the start-up and shutdown share,
# which is taken off. Not a test: it only prints figures. Needs valgrind.
#
#   bench/server/allocs.sh [--server PATH] [--requests 2000] [--kinds "baseline read write"]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/common.sh"
server="$root/build/release/server/zestory-server"
requests=2000
kinds="baseline read write"
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --requests) requests=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/zestory-allocs.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
key=allocs-key-0123456789abcdef
cat >"$work/settings.json" <<EOF
{ "api_key": "$key", "access_log": false, "io_threads": 1,
  "requests_per_second": 1e9, "request_burst": 1e9, "player_writes_per_second": 1e9,
  "player_write_burst": 1e9 }
EOF

# allocs KIND COUNT -> total allocations of one server run that answered COUNT requests of KIND
allocs() {
  local kind=$1 count=$2
  local args=(--database "sqlite:$work/$kind-$count.db")
  if [ "$kind" = baseline ]; then args=(--baseline); fi
  local admin
  admin=$(admin_flag "$server")
  # shellcheck disable=SC2086
  valgrind --log-file="$work/vg.log" "$server" --listen 127.0.0.1:0 $admin \
    --settings "$work/settings.json" \
    "${args[@]}" >"$work/out" 2>/dev/null &
  pid=$!
  local port=""
  for _ in $(seq 1 600); do
    port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/out" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the server did not start" >&2; exit 1; }
  python3 - "$port" "$key" "$kind" "$count" <<'EOF'
import http.client, sys, urllib.parse
port, key, kind, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
headers = {"Content-Type": "application/x-www-form-urlencoded"}
def post(fields):
    conn.request("POST", "/", urllib.parse.urlencode([("api_key", key)] + fields), headers)
    r = conn.getresponse()
    r.read()
    if r.status != 200: sys.exit(f"status {r.status}")
uid = [("user_id", "allocs-player")]
if kind != "baseline":
    post([("set_login_data", "true")] + uid + [("email", "a@example.com"), ("first_name", "A"),
         ("last_name", "B"), ("photo_url", "https://example.com/p.jpg")])
for i in range(count):
    if kind == "read" or kind == "baseline":
        post([("get_currency", "true")] + uid)
    else:
        post([("update_currency", "true")] + uid + [("currency1", str(i)), ("currency2", "1.5")])
EOF
  kill -INT "$pid"
  wait "$pid" || true
  pid=""
  sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$work/vg.log" | tr -d ,
}

echo "server: $server"
for kind in $kinds; do
  base=$(allocs "$kind" 0)
  total=$(allocs "$kind" "$requests")
  awk -v k="$kind" -v b="$base" -v t="$total" -v n="$requests" \
    'BEGIN { printf "%-9s %8.1f allocations per request (%d requests)\n", k, (t - b) / n, n }'
done
