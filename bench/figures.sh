#!/usr/bin/env bash
# Every speed figure we track, in one run, so they can be read side by side with the load
# average they were taken at: the server's load runs (baseline, SQLite and PostgreSQL, reads and
# writes at peak and half of peak, with fdatasync beside them), the scratch frame at 540 x 960
# and 1080 x 1920, and the offline scratch bot's plays per second. Prints figures; fails on none.
#
#   bench/figures.sh [--build DIR] [--duration S] [--plays N] [--engines "..."] [--mixes "..."]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build/release"
duration=5
plays=400
engines="baseline sqlite postgres"
mixes="read write"

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --plays) plays=$2; shift 2 ;;
    --engines) engines=$2; shift 2 ;;
    --mixes) mixes=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

for program in server/zestory-server bench/bench_render bench/bench_lottery game/zestory; do
  if [ ! -x "$build/$program" ]; then
    echo "$build/$program is missing: build $build first (cmake --build $build)" >&2
    exit 1
  fi
done

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "load average at start: $(loadavg)"

echo
echo "== server (bench/server/run.sh)"
server_out=$(mktemp /tmp/zestory-figures-server.XXXXXX)
"$here/server/run.sh" --server "$build/server/zestory-server" --duration "$duration" \
  --engines "$engines" --mixes "$mixes" | tee "$server_out"
awk '
  $1 == "baseline" && $3 == "peak" { base = $4 }
  ($1 == "sqlite" || $1 == "postgres") && $2 == "read" && $3 == "peak" { read[$1] = $4 }
  END {
    for (e in read) if (base > 0) printf "%s read peak as a share of the baseline peak: %.2f\n", e, read[e] / base
  }' "$server_out"
rm -f "$server_out"

echo
echo "== frames (bench_render, CPU time per frame)"
echo "load average: $(loadavg)"
"$build/bench/bench_render" --benchmark_filter='BM_ScratchFrame' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark'

echo "the lottery draw scene at 540 x 960 (bench_lottery); load average: $(loadavg)"
"$build/bench/bench_lottery" --benchmark_filter='BM_DrawSceneFrame' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark'

echo
echo "== the offline scratch bot (zestory --headless --bot scratch --ticket 1 --plays $plays)"
echo "load average: $(loadavg)"
prefs=$(mktemp -d /tmp/zestory-figures.XXXXXX)
trap 'rm -rf "$prefs"' EXIT
start=$(date +%s.%N)
XDG_DATA_HOME="$prefs" XDG_CONFIG_HOME="$prefs" "$build/game/zestory" --headless --bot scratch \
  --ticket 1 --plays "$plays" --seed 7 >"$prefs/bot.out" 2>"$prefs/bot.log"
end=$(date +%s.%N)
lines=$(wc -l <"$prefs/bot.out")
awk -v s="$start" -v e="$end" -v n="$lines" 'BEGIN { printf "%d plays in %.2f s: %.0f plays a second\n", n, e - s, n / (e - s) }'

echo
echo "== the window under Xvfb (bench/window/figures.py)"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  python3 "$here/window/figures.py" "$build" --seconds "$duration"
else
  echo "Xvfb or xdotool is missing (scripts/install-deps): no window figures"
fi

echo
echo "load average at end: $(loadavg)"
