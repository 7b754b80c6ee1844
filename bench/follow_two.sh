#!/usr/bin/env bash
# Two recordings growing in one directory (two kelp runs, or yesterday's still
# ending while today's starts) and the follower on the directory: its CPU beside
# each kelp's, how often the textfile was replaced, and whether the published
# time ever went back.
# Usage: bench/follow_two.sh [BUILD_DIR] [SECONDS]   (default build, 30)
set -eu
build=${1:-build}
secs=${2:-30}
kelp=$build/kelp
report=$build/src/report/kelp-report
work=${KELP_BENCH_DIR:-/tmp/kelp-follow-two}
rm -rf "$work"
mkdir -p "$work/log" "$work/out"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
n=$((secs + 20))
env -u KELP_ROOT KELPDEBUG=1 "$kelp" -F "$work/log/db1_260301_0000.kelp" -s 1 -c "$n" >/dev/null 2>&1 &
a=$!; pids+=($a)
sleep 3
env -u KELP_ROOT KELPDEBUG=1 "$kelp" -F "$work/log/db1_260301_0001.kelp" -s 1 -c "$n" >/dev/null 2>&1 &
b=$!; pids+=($b)
sleep 2
"$report" --follow "$work/log" --textfile "$work/out/kelp.prom" 2>"$work/follow.err" &
f=$!; pids+=($f)
sleep 2
fa=$(ticks $f) aa=$(ticks $a) ba=$(ticks $b)
python3 - "$work/out/kelp.prom" "$secs" <<'PY'
import os, re, sys, time
path, secs = sys.argv[1], float(sys.argv[2])
end = time.time() + secs
inodes, stamps, hosts, back, last = set(), [], [], 0, None
while time.time() < end:
    try:
        st = os.stat(path)
        text = open(path).read()
    except OSError:
        time.sleep(0.01); continue
    inodes.add(st.st_ino)
    m = re.search(r"^kelp_snapshot_timestamp_seconds\{[^}]*\} (\d+)", text, re.M)
    if m:
        t = int(m.group(1))
        if last is not None and t < last:
            back += 1
        if not stamps or stamps[-1] != t:
            stamps.append(t)
        last = t
    time.sleep(0.01)
print("textfile replaced %d times in %.0f s; %d snapshot times published, %d steps back in time"
      % (len(inodes), secs, len(stamps), back))
PY
fb=$(ticks $f) ab=$(ticks $a) bb=$(ticks $b)
python3 -c "import sys; hz=float(sys.argv[7]); s=float(sys.argv[8]); f=(int(sys.argv[2])-int(sys.argv[1]))/hz/s*1000; a=(int(sys.argv[4])-int(sys.argv[3]))/hz/s*1000; b=(int(sys.argv[6])-int(sys.argv[5]))/hz/s*1000; print('CPU per second of the run: follower %.2f ms, kelp runs %.2f ms and %.2f ms (follower / each kelp: %.2f, %.2f)' % (f, a, b, f/max(a,0.01), f/max(b,0.01)))" "$fa" "$fb" "$aa" "$ab" "$ba" "$bb" "$hz" "$secs"
grep -c . "$work/follow.err" >/dev/null && { echo "follower said:"; cat "$work/follow.err"; } || true
