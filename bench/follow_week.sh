#!/usr/bin/env bash
# kelp and the follower side by side on one 64-CPU, 500-disk, 600-process
# partition (a KELP_ROOT tree kept moving by bench/gen_root.py), one snapshot a
# second, top processes on:
#  1. kelp -c SHORT and kelp -c LONG; kelp's CPU per snapshot is the difference
#     of the two runs over the difference of their snapshots (start-up cancels).
#  2. During the LONG run the follower follows kelp's file as it is written;
#     both processes' CPU is read at two snapshots well into the run, so each
#     figure covers the same snapshots and neither start-up.
#  3. The follower's memory over 10,000 snapshots: kelp's snapshots appended
#     again and again under new tags, a snapshot at a time.
# Usage: bench/follow_week.sh [BUILD_DIR]   (SHORT=20 LONG=140 by default)
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
report=$build/src/report/kelp-report
kelp=$build/kelp
short=${SHORT:-20}
long=${LONG:-140}
work=${KELP_BENCH_DIR:-/tmp/kelp-follow-bench}
rm -rf "$work"
mkdir -p "$work/out"
root=$work/root

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }   # user + system, clock ticks
rss_of() { awk '/^VmRSS/ {print $2 / 1024}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

# kelp on the moving tree for N snapshots; prints its user+system seconds.
# With a second argument the follower follows the recording meanwhile and the
# side-by-side figures go to that file.
kelp_run() {
  local n=$1 side=${2:-} rec=$work/run$1.kelp
  rm -f "$rec"
  python3 "$here/gen_root.py" "$root" "$rec" > "$work/gen.out" &
  local gen=$!
  until grep -q ready "$work/gen.out" 2>/dev/null; do sleep 0.1; done
  # -d: 500 disks need more than the default room.
  /usr/bin/time -f '%U %S' -o "$work/time$n" env KELPDEBUG=1 KELP_ROOT="$root" \
    "$kelp" -F "$rec" -s 1 -c "$n" -d 600 -t > "$work/kelp$n.out" 2>&1 &
  local timer=$!
  if [ -n "$side" ]; then
    until [ -s "$rec" ]; do sleep 0.05; done
    "$report" --follow "$rec" --textfile "$work/out/kelp.prom" 2> "$work/follow.err" &
    local fol=$!
    local kpid; kpid=$(pgrep -P $timer)   # env has become kelp
    python3 - "$rec" "$kpid" "$fol" "$side" "$hz" $((n / 8)) $((n - 5)) <<'PY'
import os, sys, time
rec, kelp, fol, out, hz, first, last = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
def ticks(pid):
    f = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(f[11]) + int(f[12])
def rss(pid):
    return [int(l.split()[1]) for l in open("/proc/%s/status" % pid) if l.startswith("VmRSS")][0] / 1024
seen, rest, marks = 0, "", {}
with open(rec) as f:
    while len(marks) < 2:
        lines = (rest + f.read()).split("\n")
        rest = lines.pop()
        seen += sum(1 for l in lines if l.startswith("ZZZZ,"))
        for m in (first, last):
            if seen >= m and m not in marks:
                time.sleep(0.6)   # kelp done writing snapshot m, the follower done reading it
                marks[m] = (ticks(kelp), ticks(fol), rss(fol))
        time.sleep(0.05)
(k1, f1, r1), (k2, f2, r2) = marks[first], marks[last]
n = last - first
open(out, "w").write("%d %f %f %.1f %.1f\n" % (n, (k2 - k1) / hz / n * 1000, (f2 - f1) / hz / n * 1000, r1, r2))
PY
    wait $timer
    sleep 1.5   # the last snapshot goes out after a quiet interval
    kill -TERM $fol; wait $fol || true
  else
    wait $timer
  fi
  kill -TERM $gen; wait $gen 2>/dev/null || true
  read -r u s < "$work/time$n"
  python3 -c "import sys; print(float(sys.argv[1]) + float(sys.argv[2]))" "$u" "$s"
}

echo "kelp -s 1 -c $short and -c $long -d 600 -t on a moving 64-CPU, 500-disk, 600-process tree ..."
c_short=$(kelp_run "$short")
c_long=$(kelp_run "$long" "$work/side")
rec=$work/run$long.kelp
snaps=$(grep -c '^ZZZZ,' "$rec")
echo "recording: $snaps snapshots, $(($(stat -c %s "$rec") / snaps / 1024)) KB each," \
     "$(grep -c '^TOP,[0-9]' "$rec") TOP lines, $(grep '^DISKBUSY' "$rec" | head -n 4 | awk -F, '{n += NF - 2} END {print n}') disks," \
     "$(grep -c '^CPU[0-9]*,T' "$rec" | awk -v s="$snaps" '{print $1 / s}') CPUs"
read -r side_n side_kelp side_fol rss1 rss2 < "$work/side"
python3 - "$c_short" "$c_long" "$short" "$long" "$side_n" "$side_kelp" "$side_fol" <<'PY'
import sys
cs, cl, s, l = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
n, sk, sf = int(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
k = (cl - cs) / (l - s) * 1000
print("kelp: %.3f ms CPU per snapshot (%.2f s over %d snapshots, %.2f s over %d)" % (k, cl, l, cs, s))
print("side by side over %d snapshots: kelp %.3f ms, follower %.3f ms CPU per snapshot" % (n, sk, sf))
print("follower / kelp: %.2f (against the two-run figure), %.2f (against the same snapshots)" % (sf / k, sf / sk))
PY
grep -c '^kelp_' "$work/out/kelp.prom" | sed 's/^/published samples in the last file: /'
[ -s "$work/follow.err" ] && { echo "follower said:"; cat "$work/follow.err"; }

# ---- memory over 10,000 snapshots ----
live=$work/long.kelp
python3 - "$rec" "$live" header <<'PY'
import sys
with open(sys.argv[1]) as f, open(sys.argv[2], "w") as o:
    for line in f:
        if line.startswith("ZZZZ,"):
            break
        o.write(line)
PY
"$report" --follow "$live" --textfile "$work/out/long.prom" 2>/dev/null &
fol=$!
sleep 0.5
rss_start=$(rss_of $fol)
t_start=$(cpu_ticks $fol)
python3 - "$rec" "$live" "$fol" "$work/rss_mid" 10000 <<'PY'
import re, sys, time, datetime
src, out, pid, mid, total = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
blocks, cur = [], None
for line in open(src):
    if line.startswith("ZZZZ,"):
        cur = []
        blocks.append(cur)
    if cur is not None and not line.startswith(("AAA", "BBB")):
        cur.append(line)
tag = re.compile(r",T\d{4,},")
t0 = datetime.datetime(2026, 3, 1)
with open(out, "a") as o:
    for i in range(total):
        b = blocks[i % len(blocks)]
        t = "T%04d" % (i + 1)
        w = t0 + datetime.timedelta(seconds=i)
        text = ["ZZZZ,%s,%s,%s\n" % (t, w.strftime("%H:%M:%S"), w.strftime("%d-%b-%Y").upper())]
        text += [tag.sub("," + t + ",", l, count=1) for l in b[1:]]
        o.write("".join(text))
        o.flush()
        if i + 1 == 1000:
            time.sleep(1)
            rss = [l for l in open("/proc/%s/status" % pid) if l.startswith("VmRSS")][0]
            open(mid, "w").write(str(int(rss.split()[1]) / 1024))
        time.sleep(0.0005)
PY
last="" now=""
for _ in $(seq 1 300); do
  now=$(cpu_ticks $fol); [ "$now" = "$last" ] && break; last=$now; sleep 1
done
t_end=$(cpu_ticks $fol)
rss_end=$(rss_of $fol)
kill -TERM $fol; wait $fol || true
python3 -c "import sys; print('follower, 10,000 snapshots fed back to back: %.3f ms CPU per snapshot; RSS %.1f MB at start, %.1f MB after 1,000, %.1f MB after 10,000' % ((int(sys.argv[2]) - int(sys.argv[1])) / int(sys.argv[3]) / 10000 * 1000, float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])))" \
  "$t_start" "$t_end" "$hz" "$rss_start" "$(cat "$work/rss_mid")" "$rss_end"
echo "follower RSS during the side-by-side run: $rss1 MB at snapshot $((long / 8)), $rss2 MB at snapshot $((long - 5))"
rm -f "$live"
