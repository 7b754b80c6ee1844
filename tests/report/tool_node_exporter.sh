#!/usr/bin/env bash
# The whole path with the real programs: kelp records this machine, the
# follower hands each snapshot to a textfile directory, node_exporter (on a
# loopback port, only its textfile collector on) serves it. The scraped CPU_ALL
# values are those of the recording's snapshot at kelp_snapshot_timestamp_seconds,
# that time advances, the collector reports no error, and promtool accepts the file.
set -u
kelp=$1 report=$2
exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
if [ -z "$exporter" ]; then
  echo "SKIP: node_exporter is not installed (package prometheus-node-exporter; scripts/setup.sh installs it)"
  exit 77
fi
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
command -v curl >/dev/null 2>&1 || { echo "SKIP: curl is not installed"; exit 77; }
work=$(mktemp -d /tmp/kelp-exporter-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export TZ=UTC
mkdir -p "$work/rec" "$work/textfile"

env -u KELP_ROOT KELPDEBUG=1 KELP_CAPTURE_SHELL="$3/capture/sh" "$kelp" -F "$work/rec/x.kelp" -s 1 -c 40 >/dev/null 2>&1 &
pids+=($!)
"$report" --follow "$work/rec" --textfile "$work/textfile/kelp.prom" 2>"$work/follow.err" &
follower=$!
pids+=($follower)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/textfile" >"$work/exporter.log" 2>&1 &
pids+=($!)

scrape() { curl -s --max-time 5 "http://127.0.0.1:$port/metrics"; }
for i in $(seq 1 100); do
  scrape 2>/dev/null | grep -q '^kelp_snapshot_timestamp_seconds' && break
  sleep 0.2
done

fail=0
stamps=()
for round in 1 2 3; do
  scrape > "$work/scrape$round.txt"
  if ! python3 - "$work/scrape$round.txt" "$work/rec/x.kelp" <<'PY'
import calendar, re, sys, time
scrape = open(sys.argv[1]).read()
rec = open(sys.argv[2]).read().splitlines()
def value(name):
    m = re.search(r"^%s(?:\{[^}]*\})? (\S+)$" % re.escape(name), scrape, re.M)
    return float(m.group(1)) if m else None
stamp = value("kelp_snapshot_timestamp_seconds")
err = value("node_textfile_scrape_error")
problems = []
if stamp is None: problems.append("no kelp_snapshot_timestamp_seconds")
if err != 0: problems.append("node_textfile_scrape_error is %s" % err)
tag = None
for l in rec:
    f = l.split(",")
    if f[0] == "ZZZZ" and len(f) == 4:
        t = calendar.timegm(time.strptime(f[2] + " " + f[3].title(), "%H:%M:%S %d-%b-%Y"))
        if stamp is not None and t == int(stamp):
            tag = f[1]
if tag is None: problems.append("no ZZZZ line at %s" % stamp)
for l in rec:
    f = l.split(",")
    if f[0] == "CPU_ALL" and f[1] == tag:
        for col, idx in (("user", 2), ("sys", 3), ("wait", 4), ("idle", 5)):
            got = value("kelp_cpu_all_%s_percent" % col)
            if got != float(f[idx]):
                problems.append("%s: scraped %s, recorded %s at %s" % (col, got, f[idx], tag))
if problems:
    print("; ".join(problems)); sys.exit(1)
print("%s: CPU_ALL as recorded, stamp %d" % (tag, stamp))
PY
  then fail=1; fi
  stamps+=("$(grep '^kelp_snapshot_timestamp_seconds' "$work/scrape$round.txt" | awk '{print $2}')")
  sleep 2.5
done
if ! python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)' \
    "${stamps[0]:-0}" "${stamps[2]:-0}"; then
  echo "FAIL: kelp_snapshot_timestamp_seconds did not advance: ${stamps[*]}"; fail=1
fi
if command -v promtool >/dev/null 2>&1; then
  promtool check metrics < "$work/textfile/kelp.prom" || { echo "FAIL: promtool check metrics"; fail=1; }
fi
kill -TERM "$follower"; wait "$follower"; st=$?
[ $st -eq 0 ] || { echo "FAIL: the follower ended with $st on SIGTERM"; fail=1; }
grep -qi 'level=error' "$work/exporter.log" && { grep -i error "$work/exporter.log" | head -3; fail=1; }
exit $fail
