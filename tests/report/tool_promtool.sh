#!/usr/bin/env bash
# The OpenMetrics text of a recording of this machine loads into the real
# time-series tools, and the dump of the blocks gives back CPU_ALL's values.
set -u
kelp=$1 report=$2
if ! command -v promtool >/dev/null 2>&1; then
  echo "SKIP: promtool is not installed (package prometheus; scripts/setup.sh installs it)"; exit 77
fi
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d /tmp/kelp-promtool-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
env -u KELP_ROOT KELPDEBUG=1 KELP_CAPTURE_SHELL="$3/capture/sh" "$kelp" -F "$work/x.kelp" -s 1 -c 5 >/dev/null 2>&1 || { echo "FAIL: kelp"; exit 1; }
"$report" --openmetrics "$work/x.kelp" > "$work/x.om" || { echo "FAIL: kelp-report"; exit 1; }
promtool tsdb create-blocks-from openmetrics "$work/x.om" "$work/data" > "$work/create.log" 2>&1 ||
  { cat "$work/create.log"; echo "FAIL: create-blocks-from openmetrics"; exit 1; }
mkdir -p "$work/data/wal"
promtool tsdb dump "$work/data" > "$work/dump.txt" 2>"$work/dump.err" ||
  { cat "$work/dump.err"; echo "FAIL: tsdb dump"; exit 1; }
python3 - "$work/x.kelp" "$work/dump.txt" <<'PY'
import calendar, re, sys, time
rec = open(sys.argv[1]).read().splitlines()
when, want = {}, {}
for l in rec:
    f = l.split(",")
    if f[0] == "ZZZZ":
        when[f[1]] = calendar.timegm(time.strptime(f[2] + " " + f[3].title(), "%H:%M:%S %d-%b-%Y"))
for l in rec:
    f = l.split(",")
    if f[0] == "CPU_ALL" and f[1] in when:
        for col, idx in (("user", 2), ("sys", 3), ("wait", 4), ("idle", 5)):
            want[(col, when[f[1]] * 1000)] = float(f[idx])
got = {}
for l in open(sys.argv[2]):
    m = re.match(r'\{__name__="kelp_cpu_all_(user|sys|wait|idle)_percent".*\} (\S+) (\d+)$', l.strip())
    if m:
        got[(m.group(1), int(m.group(3)))] = float(m.group(2))
if not want or got != want:
    print("recorded:", sorted(want.items())[:8]); print("dumped:  ", sorted(got.items())[:8]); sys.exit(1)
print("%d CPU_ALL values came back from the blocks" % len(got))
PY
