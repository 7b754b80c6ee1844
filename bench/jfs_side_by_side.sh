#!/usr/bin/env bash
# The file-system pass of two trees side by side in one run: BM_jfs_pass of
# bench/bench_netfs.cpp (30 mount points, one data-collect interval per
# iteration) built from BASE (a git revision; default: where this branch left
# main) and from this working tree, run in turns. The cost of a pass is the
# CPU of kelp and of its helper processes (the pass_cpu counter; a tree that
# queries directly has none, and its cost is its cpu_time); the wall time of a
# pass is shown beside it.
#   bench/jfs_side_by_side.sh [BASE] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
base=${1:-$(git -C "$top" merge-base HEAD main)}
rounds=${2:-5}
work=$(mktemp -d /tmp/kelp-jfs-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/base"
git -C "$top" archive "$base" | tar -x -C "$work/base"
for tree in base new; do
    src=$work/base
    [ "$tree" = new ] && src=$top
    cmake -S "$src" -B "$work/build-$tree" -DKELP_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
        >"$work/build-$tree.log" 2>&1
    cmake --build "$work/build-$tree" -j "${JOBS:-4}" --target kelp_bench >>"$work/build-$tree.log" 2>&1 ||
        { cat "$work/build-$tree.log"; exit 1; }
done
for r in $(seq "$rounds"); do
    for tree in base new; do
        "$work/build-$tree/bench/kelp_bench" --benchmark_filter='^BM_jfs_pass$' \
            --benchmark_min_time=2 --benchmark_format=json >"$work/$tree-$r.json" 2>/dev/null
    done
done
python3 - "$work" "$rounds" "$base" <<'PY'
import json, statistics, sys
work, rounds, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def pass_cost(tree, r):
    b = json.load(open(f"{work}/{tree}-{r}.json"))["benchmarks"][0]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    helper = b.get("helper_cpu", 0.0) * 1e6
    cost = b["pass_cpu"] * 1e6 if "pass_cpu" in b else b["cpu_time"] * scale + helper
    return cost, helper, b["real_time"] * scale
print(f"file-system pass at 30 mount points: {base[:12]} (base) against this tree (new)")
print(f"{'round':>5} {'base CPU us':>12} {'new CPU us':>11} {'of which helper':>16} {'ratio':>6} "
      f"{'base wall us':>13} {'new wall us':>12}")
ratios = []
for r in range(1, rounds + 1):
    bc, _, bw = pass_cost("base", r)
    nc, nh, nw = pass_cost("new", r)
    ratios.append(nc / bc)
    print(f"{r:>5} {bc:>12.1f} {nc:>11.1f} {nh:>16.1f} {nc / bc:>6.2f} {bw:>13.1f} {nw:>12.1f}")
print(f"ratio new/base: median {statistics.median(ratios):.2f}, highest {max(ratios):.2f} (goal 1.20)")
PY
