#!/usr/bin/env bash
# Two builds of zestory-server side by side: runs run.sh for each in turn, alternating which goes
# first, for several rounds, and prints every run's lines (tagged with the build and round) and
# then the medians per build. On a shared machine single runs swing widely; interleaved rounds
# and medians are what can be compared. Not a test: it only prints figures.
#
#   bench/server/compare.sh --old PATH --new PATH [--rounds 3] [--tls] [run.sh options...]
#
# Every option it does not know goes to run.sh (--duration, --engines, --mixes, ...).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
old=""
new=""
rounds=3
pass=()
while [ $# -gt 0 ]; do
  case "$1" in
    --old) old=$2; shift 2 ;;
    --new) new=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --tls) pass+=(--tls); shift ;;
    *) pass+=("$1" "$2"); shift 2 ;;
  esac
done
[ -x "$old" ] && [ -x "$new" ] || { echo "need --old PATH and --new PATH (zestory-server)" >&2; exit 2; }

log=$(mktemp /tmp/zestory-compare.XXXXXX)
trap 'rm -f "$log"' EXIT
echo "old: $old"
echo "new: $new"
for round in $(seq 1 "$rounds"); do
  order="old new"
  [ $((round % 2)) -eq 0 ] && order="new old"
  for build in $order; do
    bin=$old
    [ "$build" = new ] && bin=$new
    echo "== round $round, $build, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    "$here/run.sh" --server "$bin" "${pass[@]}" 2>&1 | while IFS= read -r line; do
      case "$line" in
        baseline*|sqlite*|postgres*) echo "$build $round $line" | tee -a "$log" ;;
        fdatasync*) echo "  $line"; echo "$build $round fsync ${line##*median }" >>"$log" ;;
        load*) echo "  $line" ;;
        *) ;;
      esac
    done
  done
done
echo "== medians over $rounds rounds (req/s, p99 ms, cpu_us per request, context switches per request)"
python3 - "$log" <<'EOF'
import statistics, sys
runs = {}
fsync = {}
for line in open(sys.argv[1]):
    f = line.split()
    build, rnd = f[0], f[1]
    if f[2] == "fsync":
        fsync.setdefault(build, []).append(float(f[3]))
        continue
    engine, mix, kind = f[2], f[3], f[4]
    rps, p99, cpu, cs = float(f[5]), float(f[7]), float(f[10]), float(f[11])
    runs.setdefault((engine, mix, kind), {}).setdefault(build, []).append((rps, p99, cpu, cs))
med = lambda xs: statistics.median(xs) if xs else float("nan")
print(f"{'engine':9} {'mix':6} {'run':5} | {'old req/s':>9} {'p99':>7} {'cpu_us':>7} {'cs':>5} | {'new req/s':>9} {'p99':>7} {'cpu_us':>7} {'cs':>5}")
for key in sorted(runs, key=lambda k: ({"baseline": 0, "sqlite": 1, "postgres": 2}.get(k[0], 3), k[1], k[2] != "peak")):
    cells = []
    for build in ("old", "new"):
        r = runs[key].get(build, [])
        cells.append(" ".join([f"{med([x[0] for x in r]):9.0f}", f"{med([x[1] for x in r]):7.1f}",
                               f"{med([x[2] for x in r]):7.1f}", f"{med([x[3] for x in r]):5.2f}"]))
    print(f"{key[0]:9} {key[1]:6} {key[2]:5} | {cells[0]} | {cells[1]}")
# Reads as a share of the baseline, per round (each round's runs are close in time).
for build in ("old", "new"):
    base = runs.get(("baseline", "baseline", "peak"), {}).get(build, [])
    for engine in ("sqlite", "postgres"):
        reads = runs.get((engine, "read", "peak"), {}).get(build, [])
        shares = [r[0] / b[0] for r, b in zip(reads, base) if b[0] > 0]
        if shares:
            print(f"{build}: {engine} read peak / baseline peak per round: "
                  + ", ".join(f"{x:.2f}" for x in shares) + f" (median {med(shares):.2f})")
for build in ("old", "new"):
    if build in fsync:
        print(f"{build}: fdatasync 4 KiB medians around its runs: "
              + ", ".join(f"{x:.2f}" for x in fsync[build]) + " ms")
EOF
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
