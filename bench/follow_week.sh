#!/usr/bin/env bash
# The follower's cost per snapshot and its memory over 10,000 snapshots of a
# 64-CPU, 500-disk recording appended a snapshot at a time, beside kelp's own
# cost per snapshot on this machine (kelp -s 0 takes snapshots back to back).
# Usage: bench/follow_week.sh [BUILD_DIR]
set -eu
build=${1:-build}
report=$build/src/report/kelp-report
kelp=$build/kelp
work=${KELP_BENCH_DIR:-/tmp/kelp-report-bench}
mkdir -p "$work/follow"
rec=$work/week.kelp
[ -s "$rec" ] || python3 "$(dirname "$0")/gen_recording.py" "$rec"

cpu_of() { awk '{print ($14 + $15) / 100}' "/proc/$1/stat"; }   # user + system seconds
rss_of() { awk '/^VmRSS/ {print $2 / 1024}' "/proc/$1/status"; }

run_follower() {   # recording to feed, label
  local src=$1 label=$2 live=$work/follow/live.kelp
  rm -f "$live" "$work/follow/kelp.prom"
  python3 - "$src" "$live" 0 <<'PY'
import sys
src, out = sys.argv[1], sys.argv[2]
with open(src) as f, open(out, "w") as o:
    for line in f:
        if line.startswith("ZZZZ,"):
            break
        o.write(line)
PY
  "$report" --follow "$live" --textfile "$work/follow/kelp.prom" 2>/dev/null &
  local pid=$!
  sleep 0.5
  local rss_start; rss_start=$(rss_of $pid)
  python3 - "$src" "$live" "$pid" "$work/follow/rss_mid.txt" <<'PY'
import sys, time
src, out, pid, mid = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
n = 0
with open(src) as f, open(out, "a") as o:
    started = False
    buf = []
    for line in f:
        if line.startswith("ZZZZ,"):
            started = True
            if buf:
                o.write("".join(buf)); o.flush(); buf = []
                n += 1
                if n == 1000:
                    rss = [l for l in open("/proc/%s/status" % pid) if l.startswith("VmRSS")][0]
                    open(mid, "w").write(str(int(rss.split()[1]) / 1024))
                time.sleep(0.0005)
        if started:
            buf.append(line)
    o.write("".join(buf))
print(n + 1, file=open(out + ".count", "w"))
PY
  # Everything is in: wait until the follower has caught up and gone quiet.
  local last="" now
  for _ in $(seq 1 120); do
    now=$(cpu_of $pid); [ "$now" = "$last" ] && break; last=$now; sleep 1
  done
  local snaps; snaps=$(cat "$live.count")
  local cpu; cpu=$(cpu_of $pid)
  local rss_end; rss_end=$(rss_of $pid)
  kill -TERM $pid; wait $pid || true
  python3 -c "import sys; c,n=float(sys.argv[1]),int(sys.argv[2]); print('%s: follower %.3f ms CPU per snapshot over %d snapshots; RSS %.1f MB at start, %s MB after 1,000, %.1f MB at the end' % (sys.argv[3], c/n*1000, n, float(sys.argv[4]), sys.argv[5], float(sys.argv[6])))" \
    "$cpu" "$snaps" "$label" "$rss_start" "$(cat "$work/follow/rss_mid.txt" 2>/dev/null || echo -)" "$rss_end"
}

run_follower "$rec" "64 CPUs, 500 disks, 600 processes"

# kelp's own cost per snapshot on this machine, and the follower on what it wrote.
rm -f "$work/follow/self.kelp"
/usr/bin/time -f '%U %S' -o "$work/follow/kelp.time" env KELPDEBUG=1 "$kelp" -F "$work/follow/self.kelp" -s 0 -c 2000 >/dev/null 2>&1
read -r u s < "$work/follow/kelp.time"
python3 -c "import sys; print('kelp on this machine (%s CPUs, the sections built so far): %.3f ms CPU per snapshot' % (sys.argv[3], (float(sys.argv[1])+float(sys.argv[2]))/2000*1000))" "$u" "$s" "$(nproc)"
run_follower "$work/follow/self.kelp" "kelp's own recording of this machine"
