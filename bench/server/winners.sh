#!/usr/bin/env bash
# What one address can pull through "get_all_winners": fills the board with winners whose photos
# are as large as asked, prints the bytes of one board reply (against the bytes of its request),
# then drives the board from one address with wrk under the server's default limits and prints
# the reply bytes per second it got. Not a test: it only prints figures.
#
#   bench/server/winners.sh [--server PATH] [--duration 5] [--connections 8]
#                           [--photo-values 8000] [--winners 20]
#
# --photo-values N: each winner's photo is N byte values of 255 ("255@*@255..."), 6 characters
# each: 8000 is the largest photo the game makes. A server keeps a photo only up to its
# max_winner_image_bytes; pass the largest that a build keeps to see its worst case.
#
# Every request goes to 127.0.0.1 only; the wrk run is bounded by --duration.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/common.sh"
server=""
duration=5
connections=8
photo_values=8000
winners=20

while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --photo-values) photo_values=$2; shift 2 ;;
    --winners) winners=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

need_server_and_wrk

work=$(mktemp -d /tmp/zestory-winners.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

key=$(random_key)
# Only settings every build knows: the limits are the defaults.
cat >"$work/settings.json" <<EOF
{ "api_key": "$key", "access_log": false, "cash_redeem_min_account_days": 0 }
EOF
chmod 600 "$work/settings.json"

admin=$(admin_flag "$server")
# shellcheck disable=SC2086
"$server" --listen 127.0.0.1:0 $admin --database "sqlite:$work/server.db" \
  --settings "$work/settings.json" \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/server.out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { echo "the server did not start:" >&2; tail -n 20 "$work/server.log" >&2; exit 1; }

# The winners (one player redeeming again and again; the creation and write buckets allow it
# when spaced out a little), then one board: its request and reply sizes.
python3 - "$port" "$key" "$photo_values" "$winners" <<'EOF'
import http.client, sys, time, urllib.parse
port, key, values, winners = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
headers = {"Content-Type": "application/x-www-form-urlencoded"}
def call(*fields):
    body = urllib.parse.urlencode([("api_key", key)] + list(fields))
    for _ in range(100):
        conn.request("POST", "/", body, headers)
        r = conn.getresponse()
        text = r.read()
        if r.status != 429:
            break
        time.sleep(0.25)
    if r.status != 200:
        sys.exit(f"{fields[0][0]}: HTTP {r.status} {text[:80]!r}")
    return body, text
photo = "@*@".join(["255"] * values)
call(("set_login_data", "true"), ("user_id", "bench-winner"), ("first_name", "Bench"),
     ("last_name", "Winner"), ("email", "w@example.com"), ("photo_url", ""))
for i in range(winners):
    call(("update_currency", "true"), ("user_id", "bench-winner"), ("currency1", "0"),
         ("currency2", "10"))
    _, text = call(("add_user_to_winners", "true"), ("user_id", "bench-winner"),
                   ("first_name", f"W{i}"), ("last_name", "Winner"), ("profile_url", photo),
                   ("cash_amount", "10"))
    if i == 0:
        print(f"photo string      {len(photo)} bytes; entry reply: {text.decode()[:70]}")
time.sleep(1.1)  # past the board's cache
body, board = call(("get_all_winners", "true"))
records = board.count(b"@#$%^") + 1 if board else 0
print(f"board request     {len(body)} bytes of form")
print(f"board reply       {len(board)} bytes, {records} records "
      f"({len(board) / len(body):.0f}x the form)")
EOF

cat >"$work/board.lua" <<EOF
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "api_key=$key&get_all_winners=true"
local threads = {}
setup = function(thread) table.insert(threads, thread) end
boards, board_bytes = 0, 0
response = function(status, headers, body)
  if status == 200 then
    boards = boards + 1
    board_bytes = board_bytes + #body
  end
end
done = function(summary, latency, requests)
  local s = summary.duration / 1e6
  local n, bytes = 0, 0
  for _, t in ipairs(threads) do
    n = n + t:get("boards")
    bytes = bytes + t:get("board_bytes")
  end
  io.write(string.format("one address, %.0f s: %d replies, %d boards, %d refused (429)\n",
    s, summary.requests, n, summary.errors.status))
  io.write(string.format("board bytes/s     %.0f (%.2f MB/s)\n", bytes / s, bytes / s / 1e6))
  io.write(string.format("all bytes/s       %.0f (%.2f MB/s, with headers and refusals)\n",
    summary.bytes / s, summary.bytes / s / 1e6))
end
EOF
sleep 1.1
wrk -t 2 -c "$connections" -d "${duration}s" -s "$work/board.lua" "http://127.0.0.1:$port/" |
  sed -n '/one address/,$p'
