#!/usr/bin/env bash
# kelp-report on a week of one-minute snapshots of a 64-CPU, 500-disk partition:
# read speed beside awk reading the same file in the same run, peak memory, page
# size and the time a browser takes to draw the page; then the same for the week
# as today's kernels and -D record it (pressure, memory detail, reclaim, and per
# disk reads, writes, service times, requests in flight and queue).
# Usage: bench/report_week.sh [BUILD_DIR]   (default build)
set -eu
build=${1:-build}
report=$build/src/report/kelp-report
work=${KELP_BENCH_DIR:-/tmp/kelp-report-bench}
mkdir -p "$work"
rec=$work/week.kelp
[ -s "$rec" ] || python3 "$(dirname "$0")/gen_recording.py" "$rec"
bytes=$(stat -c %s "$rec")
lines=$(wc -l < "$rec")
echo "recording: $((bytes / 1048576)) MB, $lines lines"
cat "$rec" > /dev/null   # from the page cache, as the second read of a file is

# label, command...: prints the line and leaves the seconds in $secs
measure() {
  local label=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" || [ $? -eq 1 ]
  read -r secs kb < "$work/time.txt"
  python3 -c "import sys; s=float(sys.argv[1]); print('%-12s %6.2f s  %7.1f MB/s  peak RSS %6.1f MB' % (sys.argv[3], s, int(sys.argv[2])/1048576/max(s,0.01), int(sys.argv[4])/1024))" "$secs" "$bytes" "$label" "$kb"
}
ratio() { python3 -c "import sys; print('%s: %.2fx the time of awk' % (sys.argv[1], float(sys.argv[2]) / float(sys.argv[3])))" "$@"; }
for round in 1 2; do
  echo "-- round $round"
  measure "awk" awk -F, '{n += NF} END {print n > "/dev/null"}' "$rec"; awk_s=$secs
  measure "html" "$report" "$rec" -o "$work/week.html"; html_s=$secs
  ratio "html" "$html_s" "$awk_s"
done
measure "openmetrics" sh -c "\"$report\" --openmetrics \"$rec\" > \"$work/week.om\""; om_s=$secs
ratio "openmetrics (writing $(( $(stat -c %s "$work/week.om") / 1048576 )) MB)" "$om_s" "$awk_s"
measure "om --section" sh -c "\"$report\" --openmetrics \"$rec\" --section CPU_ALL --section DISKBUSY > \"$work/part.om\""
echo "page: $(( $(stat -c %s "$work/week.html") / 1024 )) KB; openmetrics: $(( $(stat -c %s "$work/week.om") / 1048576 )) MB, with --section CPU_ALL --section DISKBUSY $(( $(stat -c %s "$work/part.om") / 1048576 )) MB"

today=$work/week_today.kelp
[ -s "$today" ] || python3 "$(dirname "$0")/gen_recording.py" --today "$today"
echo "-- today's kernel with -D: $(( $(stat -c %s "$today") / 1048576 )) MB, $(wc -l < "$today") lines"
cat "$today" > /dev/null
bytes=$(stat -c %s "$today")
for round in 1 2; do
  measure "awk" awk -F, '{n += NF} END {print n > "/dev/null"}' "$today"; awk_s=$secs
  measure "html" "$report" "$today" -o "$work/week_today.html"; html_s=$secs
  ratio "html" "$html_s" "$awk_s"
done
measure "om --section" sh -c "\"$report\" --openmetrics \"$today\" --section PRESSURE --section MEMDETAIL --section VMRECLAIM --section DISKREADSERV > \"$work/today.om\""
echo "page: $(( $(stat -c %s "$work/week_today.html") / 1024 )) KB; openmetrics of PRESSURE, MEMDETAIL, VMRECLAIM and DISKREADSERV: $(( $(stat -c %s "$work/today.om") / 1048576 )) MB"

if command -v chromium >/dev/null 2>&1; then
  isolate=()
  [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null && isolate=(unshare -n)
  flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
         --disable-component-update --disable-sync --disable-default-apps --no-pings
         --host-resolver-rules="MAP * ~NOTFOUND" --user-data-dir="$work/profile")
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  echo '<html><body>x</body></html>' > "$work/empty.html"
  for round in 1 2 3 4 5 6; do
    page=week; [ $round -gt 3 ] && page=week_today
    t0=$(date +%s.%N); "${isolate[@]}" chromium "${flags[@]}" --dump-dom "file://$work/empty.html" >/dev/null 2>&1; t1=$(date +%s.%N)
    "${isolate[@]}" chromium "${flags[@]}" --dump-dom "file://$work/$page.html" > "$work/week.dom" 2>/dev/null; t2=$(date +%s.%N)
    grep -q 'data-kelp-done="1"' "$work/week.dom" && done=drawn || done="NOT drawn"
    ms=$(grep -o 'data-kelp-ms="[0-9]*"' "$work/week.dom" | grep -o '[0-9]*' || echo '?')
    load=$(grep -o 'data-kelp-load="[0-9]*"' "$work/week.dom" | grep -o '[0-9]*' || echo '?')
    python3 -c "import sys; a,b,c=map(float,sys.argv[1:4]); print('browser: %s page %s, script done %s ms and loaded (drawn) %s ms after navigation began; browser run %.2f s, %.2f s for an empty page' % (sys.argv[7], sys.argv[4], sys.argv[5], sys.argv[6], c-b, b-a))" "$t0" "$t1" "$t2" "$done" "$ms" "$load" "$page"
  done
fi
