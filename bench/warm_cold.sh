#!/usr/bin/env bash
# What a snapshot costs warm and what waking up cold adds, for kelp and the
# bare reader floor-sys (built by the shared compare script):
#   1. warm: back-to-back snapshots (kelp -s 0, floor without a pause), CPU of
#      kelp and its file-system helper per snapshot on a live root;
#   2. cold: a bare program's cost of waking once a second and reading N cold
#      cache lines (cold_lines.c), to price a working set.
# The cold cost of kelp itself at -s 1 is bench/cost_steady.sh's.
#   bench/warm_cold.sh [KELP] [ROUNDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
kelp=$(cd "$(dirname "${1:-build/kelp}")" && pwd)/$(basename "${1:-build/kelp}")
rounds=${2:-3}
bin=${XDG_CACHE_HOME:-$HOME/.cache}/monitor-bench
compare=${COMPARE:-$here/../../shared/bench/compare.sh}
[ -x "$compare" ] || compare=/work/shared/bench/compare.sh
[ -x "$bin/floor" ] || "$compare" -r 1 floor-sys >/dev/null 2>&1
work=$(mktemp -d /tmp/kelp-warm.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$here/live_root.sh" "$work/root" >/dev/null
gcc -O2 -o "$work/cold_lines" "$here/cold_lines.c" || exit 1

# CPU ms of one foreground kelp run of N snapshots, helpers included.
kelp_cpu()
{
    python3 - "$kelp" "$work" "$1" <<'P'
import os, resource, subprocess, sys
kelp, work, n = sys.argv[1:4]
env = dict(os.environ, KELP_ROOT=work + "/root", KELPDEBUG="1")
subprocess.run([kelp, "-F", work + "/w.kelp", "-s", "0", "-c", n, "-N"], cwd=work, env=env,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f" % ((r.ru_utime + r.ru_stime) * 1000))
P
}

echo "warm, ms a snapshot"
for r in $(seq 1 "$rounds"); do
    rm -f "$work/w.kelp"; a=$(kelp_cpu 200)
    rm -f "$work/w.kelp"; b=$(kelp_cpu 2200)
    k=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b - a) / 2000 }')
    f=$("$bin/floor" -x fast -n 3000 | tr ' ' '\n' | awk -F= '$1 == "cpu_ms" { print $2 }')
    echo "  round $r: kelp $k  floor-sys $f"
done
echo "cold, a wake a second"
for shape in "0 1" "200 1" "800 1" "200 8" "800 8"; do
    "$work/cold_lines" $shape 1000 15
done
