#!/usr/bin/env bash
# Whole-program cost of kelp beside the system activity collector, top and the
# bare readers, each table from one run of the shared compare script:
#   1. every default section and NFS (-F is the -f preset with a file name),
#      on a root of this machine's /proc without process directories plus a
#      shared-processor partition file: against sadc -S XALL, sadc, floor-sys;
#   2. with top processes (-t) at SLEEPERS extra sleeping processes, on the
#      real /proc: against top -b and floor-all;
#   3. interactive mode per frame beside top -d 1 (bench/frame_cost.sh).
#   bench/cost.sh [KELP] [SLEEPERS]
# Needs sysstat and procps (apt-get install -y sysstat procps), tmux and gcc.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kelp=$(cd "$(dirname "${1:-build/kelp}")" && pwd)/$(basename "${1:-build/kelp}")
sleepers=${2:-10000}
compare=${COMPARE:-$here/../../shared/bench/compare.sh}
[ -x "$compare" ] || compare=/work/shared/bench/compare.sh
root=$(mktemp -d /tmp/kelp-cost.XXXXXX)
trap 'rm -rf "$root"' EXIT
"$here/live_root.sh" "$root/root" >/dev/null

echo "== every section, -N, on the live root (samples 2 and ${SAMPLES:-42})"
"$compare" -a 2 -b "${SAMPLES:-42}" \
    "kelp=env KELP_ROOT=$root/root $kelp -F {dir}/x.kelp -s 1 -c {n} -N" sadc-xall sadc floor-sys
echo "== with top processes (-t), $sleepers extra sleeping processes"
"$compare" -p "$sleepers" "kelp=$kelp -F {dir}/x.kelp -s 1 -c {n} -N -t" top floor-all
echo "== interactive mode"
"$here/frame_cost.sh" "${FRAME_SECONDS:-60}" "$kelp"
echo "== memory at $sleepers extra sleeping processes (kelp -t, top -b)"
spawn=${XDG_CACHE_HOME:-$HOME/.cache}/monitor-bench/spawn   # built by the compare script
if [ -x "$spawn" ]; then
    "$spawn" "$sleepers" 300 "$root/pg" &
    spid=$!
    for _ in $(seq 1 1200); do [ -s "$root/pg" ] && break; sleep 0.1; done
    read -r pgid _ < "$root/pg"
    memory() {   # name pid: peak and own (anonymous) resident memory
        awk -v n="$1" '/^VmHWM/ {h = $2} /^RssAnon/ {a = $2} END {printf "%-8s peak %6.1f MB, own %6.1f MB\n", n, h / 1024, a / 1024}' "/proc/$2/status"
    }
    (cd "$root" && KELPDEBUG=1 exec "$kelp" -F "$root/m.kelp" -s 1 -c 6 -N -t >/dev/null 2>&1) &
    kpid=$!
    top -b -d 1 -n 6 >/dev/null &
    tpid=$!
    sleep 5
    memory kelp "$kpid"
    memory top "$tpid"
    wait "$kpid" "$tpid"
    kill -TERM -- "-$pgid" 2>/dev/null
    wait "$spid" 2>/dev/null
fi
