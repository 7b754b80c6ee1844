#!/usr/bin/env bash
# kelp's steady-state cost per snapshot beside sadc, top and the bare readers,
# RUNS times, each run one table. kelp's start-up (the configuration capture,
# the first sample) varies by more than many snapshots cost, so kelp is
# measured from its own schedstat (and that of its file-system helpers)
# between two snapshots well after the start; the peers by the shared compare
# script in the same run.
#   [PARTS=12] bench/cost_steady.sh [KELP] [RUNS] [SLEEPERS]
#   1. every default section and NFS (-N) on a live root without process
#      directories (bench/live_root.sh): against sadc -S XALL and floor-sys;
#   2. with top processes (-N -t) at SLEEPERS extra sleeping processes on the
#      real /proc: against top -b and floor-all.
# Needs sysstat and procps, gcc. Read ratios within one table.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kelp=$(cd "$(dirname "${1:-build/kelp}")" && pwd)/$(basename "${1:-build/kelp}")
runs=${2:-5}
sleepers=${3:-10000}
compare=${COMPARE:-$here/../../shared/bench/compare.sh}
[ -x "$compare" ] || compare=/work/shared/bench/compare.sh
warm=${WARM:-5}      # snapshots before the first reading
span=${SPAN:-20}     # snapshots measured
work=$(mktemp -d /tmp/kelp-steady.XXXXXX)
spid=""
cleanup()
{
    [ -n "$spid" ] && kill -TERM -- "-$pgid" 2>/dev/null && wait "$spid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
"$here/live_root.sh" "$work/root" >/dev/null

# Run time in ns of a process and its children (the file-system helpers).
cpu_ns()
{
    local pid=$1 total=0 t c
    for t in /proc/"$pid"/task/*; do
        total=$((total + $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)))
        for c in $(cat "$t/children" 2>/dev/null); do
            total=$((total + $(cut -d' ' -f1 /proc/"$c"/schedstat 2>/dev/null || echo 0)))
        done
    done
    echo "$total"
}

# steady <env> <kelp options...>: CPU ms per snapshot over span snapshots.
steady()
{
    local env=$1
    shift
    rm -f "$work/x.kelp"
    (cd "$work" && exec env $env KELPDEBUG=1 "$kelp" -F "$work/x.kelp" -s 1 -c $((warm + span + 2)) "$@" \
        >/dev/null 2>&1 </dev/null) &
    local pid=$! a b
    snapshot() { grep -q "^ZZZZ,T$(printf %04d "$1")," "$work/x.kelp" 2>/dev/null; }
    until snapshot "$warm"; do sleep 0.05; done
    a=$(cpu_ns "$pid")
    until snapshot $((warm + span)); do sleep 0.05; done
    b=$(cpu_ns "$pid")
    wait "$pid"
    awk -v a="$a" -v b="$b" -v n="$span" 'BEGIN { printf "%.3f", (b - a) / n / 1e6 }'
}

# peers <compare options and rows...>: "name ms" lines from compare's table.
peers()
{
    "$compare" -r 1 "$@" 2>/dev/null | awk 'NR > 1 { print $1, $2 }'
}

table()
{
    local kelp_ms=$1
    shift
    printf "%-12s %10s %8s\n" command "ms/sample" "kelp/x"
    printf "%-12s %10s %8s\n" kelp "$kelp_ms" ""
    while read -r name ms; do
        printf "%-12s %10s %8s\n" "$name" "$ms" \
            "$(awk -v k="$kelp_ms" -v m="$ms" 'BEGIN { printf "%.2f", (m > 0 ? k / m : 0) }')"
    done
}

echo "$(nproc) CPUs; $runs runs; kelp over snapshots $warm to $((warm + span))"
parts=${PARTS:-12}   # which tables: 1, 2 or both
for run in $(seq 1 "$runs"); do
    [ "${parts#*1}" != "$parts" ] || break
    echo "== run $run: every default section, -N, on the live root"
    k=$(steady "KELP_ROOT=$work/root" -N)
    peers sadc-xall floor-sys | table "$k"
done

if [ "$sleepers" -gt 0 ] && [ "${parts#*2}" != "$parts" ]; then
    spawn=${XDG_CACHE_HOME:-$HOME/.cache}/monitor-bench/spawn   # built by the compare script
    [ -x "$spawn" ] || "$compare" -r 1 -a 1 -b 2 floor-sys >/dev/null 2>&1
    "$spawn" "$sleepers" 3600 "$work/pg" &
    spid=$!
    for _ in $(seq 1 1200); do [ -s "$work/pg" ] && break; sleep 0.1; done
    read -r pgid _ < "$work/pg"
    for run in $(seq 1 "$runs"); do
        echo "== run $run: -N -t, $sleepers extra sleeping processes"
        k=$(steady "" -N -t)
        peers top floor-all | table "$k"
    done
fi
