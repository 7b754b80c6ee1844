#!/usr/bin/env bash
# The OpenMetrics text of a recording of this machine loads into the real
# time-series tools, and the dump of the blocks gives back CPU_ALL's values.
# Both outputs, the OpenMetrics text and the follower's textfile, pass
# promtool's lint, and every family whose recording header names a unit
# (%, KB/s, /s, MB ...) ends in that unit.
set -u
kelp=$1 report=$2 fixtures=$3
if ! command -v promtool >/dev/null 2>&1; then
  echo "SKIP: promtool is not installed (package prometheus; scripts/setup.sh installs it)"; exit 77
fi
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d /tmp/kelp-promtool-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
fail=0
env -u KELP_ROOT KELPDEBUG=1 KELP_CAPTURE_SHELL="$3/capture/sh" "$kelp" -F "$work/x.kelp" -s 1 -c 5 >/dev/null 2>&1 || { echo "FAIL: kelp"; exit 1; }
"$report" --openmetrics "$work/x.kelp" > "$work/x.om" || { echo "FAIL: kelp-report"; exit 1; }
promtool tsdb create-blocks-from openmetrics "$work/x.om" "$work/data" > "$work/create.log" 2>&1 ||
  { cat "$work/create.log"; echo "FAIL: create-blocks-from openmetrics"; exit 1; }
mkdir -p "$work/data/wal"
promtool tsdb dump "$work/data" > "$work/dump.txt" 2>"$work/dump.err" ||
  { cat "$work/dump.err"; echo "FAIL: tsdb dump"; exit 1; }
python3 - "$work/x.kelp" "$work/dump.txt" <<'PY' || fail=1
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

# The follower's textfile of the same recording (its last snapshot goes out
# once the file has been quiet for an interval).
"$report" --follow "$work/x.kelp" --textfile "$work/kelp.prom" 2>"$work/follow.err" &
follower=$!
for _ in $(seq 1 100); do [ -s "$work/kelp.prom" ] && grep -q '^kelp_cpu_all' "$work/kelp.prom" && break; sleep 0.1; done
sleep 1.5
kill -TERM $follower; wait $follower

for out in "$work/x.om" "$work/kelp.prom" "$fixtures/report/all_sections.kelp"; do
  case $out in
    *.kelp) "$report" --openmetrics "$out" > "$work/all.om"; rec=$out; out=$work/all.om ;;
    *) rec=$work/x.kelp ;;
  esac
  if ! promtool check metrics < "$out" > "$work/lint.txt" 2>&1; then
    echo "FAIL: promtool check metrics $(basename "$out"):"; head -5 "$work/lint.txt"; fail=1
  fi
  python3 - "$rec" "$out" <<'PY' || fail=1
import re, sys
# Units as the recording's header lines state them, column first, then the title.
def unit(text):
    if "%" in text or re.search(r"\bPercent\b", text): return "percent"
    if "KB/s" in text or "MB/s" in text: return "bytes_per_second"
    if "/s" in text or "per second" in text: return "per_second"
    if re.search(r"(\bKB\b|\bMB\b|\(KB\)|\(MB\)|[a-z]MB$)", text): return "bytes"
    return None
def norm(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")
headers = {}
for l in open(sys.argv[1], errors="replace"):
    f = l.rstrip("\n").split(",")
    if len(f) < 3 or re.match(r"T\d+$", f[1]) or re.match(r"\d+$", f[1]) or f[0] in ("AAA", "BBBP", "BBBG", "BBBR", "ZZZZ", "ERROR"):
        continue
    tag = "cpu" if re.match(r"CPU\d+$", f[0]) else norm(re.sub(r"(\d+|Too-Many-Disks)$", "", f[0]) if f[0].startswith(("DISK", "DG")) else f[0])
    title, cols = (None, f[1:]) if f[1].startswith("+") else (f[1], f[2:])
    h = headers.setdefault(tag, [None, []])
    if title: h[0] = h[0] or title
    h[1] += [c for c in cols if c]
text = open(sys.argv[2]).read()
fams = re.findall(r"^# TYPE (\S+) (\S+)$", text, re.M)
problems, checked = [], 0
for fam, kind in fams:
    if fam in ("kelp_snapshot_timestamp_seconds", "kelp_report_bad_lines_total"):
        continue
    tags = [t for t in headers if fam == "kelp_" + t or fam.startswith("kelp_" + t + "_")]
    if not tags:
        problems.append("%s: no section of the recording" % fam); continue
    tag = max(tags, key=len)
    title, cols = headers[tag]
    rest = fam[len("kelp_" + tag):].lstrip("_")
    if tag.startswith(("disk", "dg", "jfsfile")):
        want = unit(title or "")
    elif tag in ("net", "netpacket"):
        want = unit(cols[0]) if cols else None
    else:
        want = None
        for c in cols:
            stem = norm(re.sub(r"(%|-?KB/s|/s|\(MB\)|\(KB\)|\(seconds\)|MB$)", "", c))
            if stem and (rest == stem or rest.startswith(stem + "_")):
                want = unit(c) or (None if tag == "top" else unit(title or ""))
                break
    if want:
        checked += 1
        if not fam.endswith("_" + want):
            problems.append("%s: its header says %s" % (fam, want))
for line in text.splitlines():
    if re.search(r"\} -0(\s|$)", line):
        problems.append("a zero written -0: " + line); break
if problems:
    print("%s: %d families, %d with a unit:" % (sys.argv[2], len(fams), checked)); print("\n".join(problems[:10])); sys.exit(1)
print("%s: %d families, the %d whose header names a unit end in it" % (sys.argv[2].split("/")[-1], len(fams), checked))
PY
done

# The queries of the manual page name families the outputs have, and give
# what they say on series of those names (promtool's rule tests evaluate them).
page=$fixtures/../../man/kelp-report.1
if [ -f "$page" ]; then
  python3 - "$page" "$work/rules.yml" "$work/x.om" "$work/kelp.prom" "$work/all.om" <<'PY' || fail=1
import re, sys
page = open(sys.argv[1]).read()
block = page.split("Queries that work on these names:", 1)[1].split(".RE", 1)[0]
queries = [l.split("#")[0].strip().replace("\\-", "-") for l in block.splitlines()
           if l.strip() and not l.startswith(".")]
have = set()
for f in sys.argv[3:]:
    have |= set(re.findall(r"^# TYPE (\S+) ", open(f).read(), re.M))
h = 'host="h"'
series = {
    'kelp_cpu_all_idle_percent{%s}' % h: "90x30",
    'kelp_diskbusy_percent{%s,disk="sda"}' % h: "50x30",
    'kelp_diskbusy_percent{%s,disk="sdb"}' % h: "10x30",
    'kelp_diskread_bytes_per_second{%s,disk="sda"}' % h: "1024x30",
    'kelp_diskread_bytes_per_second{%s,disk="sdb"}' % h: "2048x30",
    'kelp_mem_memfree_bytes{%s}' % h: "1024x30",
    'kelp_mem_memtotal_bytes{%s}' % h: "4096x30",
    'kelp_top_cpu_percent{%s,pid="42",command="db"}' % h: "10 30 20x28",
    'kelp_jfsfile_percent{%s,filesystem="/"}' % h: "95x30",
    'kelp_jfsfile_percent{%s,filesystem="/home"}' % h: "50x30",
    'kelp_snapshot_timestamp_seconds{%s}' % h: "0x30",
    'kelp_pressure_memory_some_percent{%s}' % h: "12x30",
}
expect = {
    "100 - kelp_cpu_all_idle_percent": [('{%s}' % h, 10)],
    "topk(5, kelp_diskbusy_percent)": [('{__name__="kelp_diskbusy_percent",%s,disk="sda"}' % h, 50),
                                       ('{__name__="kelp_diskbusy_percent",%s,disk="sdb"}' % h, 10)],
    "sum by (host) (kelp_diskread_bytes_per_second)": [('{%s}' % h, 3072)],
    "kelp_mem_memfree_bytes / kelp_mem_memtotal_bytes": [('{%s}' % h, 0.25)],
    "max_over_time(kelp_top_cpu_percent[1h])": [('{%s,pid="42",command="db"}' % h, 30)],
    "kelp_jfsfile_percent > 90": [('{__name__="kelp_jfsfile_percent",%s,filesystem="/"}' % h, 95)],
    "time() - kelp_snapshot_timestamp_seconds > 900": [('{%s}' % h, 1200)],
    "avg_over_time(kelp_pressure_memory_some_percent[10m]) > 5": [('{%s}' % h, 12)],
}
problems = []
if sorted(queries) != sorted(expect):
    problems.append("the page's queries are not the ones checked here: %s" % queries)
for q in queries:
    for name in re.findall(r"kelp_[a-z0-9_]+", q):
        if name not in have:
            problems.append("%s: no family %s in the outputs" % (q, name))
with open(sys.argv[2], "w") as y:
    y.write("rule_files: []\nevaluation_interval: 1m\ntests:\n  - interval: 1m\n    input_series:\n")
    for k, v in series.items():
        y.write("      - series: '%s'\n        values: '%s'\n" % (k, v))
    y.write("    promql_expr_test:\n")
    for q, samples in expect.items():
        y.write("      - expr: '%s'\n        eval_time: 20m\n        exp_samples:\n" % q)
        for labels, value in samples:
            y.write("          - labels: '%s'\n            value: %s\n" % (labels, value))
if problems:
    print("\n".join(problems)); sys.exit(1)
print("%d queries of the manual page name families of the outputs" % len(queries))
PY
  promtool test rules "$work/rules.yml" > "$work/rules.log" 2>&1 ||
    { cat "$work/rules.log"; echo "FAIL: the manual page's queries"; fail=1; }
fi
exit $fail
