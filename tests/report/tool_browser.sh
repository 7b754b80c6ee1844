#!/usr/bin/env bash
# The page in a real headless browser: it loads without script errors, every
# time chart is drawn by the charting library, a drag across one chart zooms
# every chart (the page's own test hook, #selftest, drags and hovers as a user
# does), and a screenshot is not blank. Recordings: one kelp wrote on a
# fixture tree, one of this machine, and the hand-written ones: every section,
# items that come and go, and per-disk service times over split lines.
# The browser never reaches the network: its background services are off, its
# name lookups answered "not found" inside it, and as root it runs in a network
# namespace of its own; with strace at hand that is checked.
set -u
kelp=$1 report=$2 fixtures=$3
if ! command -v chromium >/dev/null 2>&1; then
  echo "SKIP: chromium is not installed (scripts/setup.sh installs it)"; exit 77
fi
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d /tmp/kelp-browser-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

isolate=()
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  isolate=(unshare -n)
fi
browser() {
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --no-default-browser-check
    --disable-background-networking --disable-component-update --disable-sync --disable-default-apps
    --disable-domain-reliability --disable-client-side-phishing-detection --disable-breakpad
    --no-pings --metrics-recording-only --host-resolver-rules="MAP * ~NOTFOUND"
    --user-data-dir="$work/profile-$RANDOM" --hide-scrollbars)
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 90 "${isolate[@]}" chromium "${flags[@]}" "$@" 2>/dev/null
}

# Fails unless the dumped page says it finished, saw no errors, drew every
# chart (the time charts with the library) and passed its zoom and hover test.
check_dom() {
  python3 - "$1" <<'PY'
import re, sys
dom = open(sys.argv[1], encoding="utf-8", errors="replace").read()
m = re.search(r"<html[^>]*>", dom)
tag = m.group(0) if m else ""
def attr(name):
    a = re.search(r'%s="([^"]*)"' % name, tag)
    return a.group(1) if a else None
charts = re.findall(r'<div class="chart [a-z]+" id="chart\d+"([^>]*)>', dom)
problems = []
if attr("data-kelp-errors"): problems.append("script errors: %s (%s)" % (attr("data-kelp-errors"), attr("data-kelp-error")))
if attr("data-kelp-done") != "1": problems.append("the script did not finish")
if not charts: problems.append("no charts")
elif attr("data-kelp-drawn") != attr("data-kelp-charts"): problems.append("charts without marks")
marks, line, lib = [], 0, 0
for c in charts:
    kind = re.search(r'data-type="([a-z]+)"', c).group(1)
    mk = re.search(r'data-marks="(\d+)"', c)
    marks.append(int(mk.group(1)) if mk else 0)
    if kind == "line":
        line += 1
        lib += 'data-lib="dygraph"' in c
if not marks or min(marks) == 0: problems.append("a chart has no marks: %s" % marks)
if line == 0 or lib != line: problems.append("%d of %d time charts drawn by the library" % (lib, line))
if attr("data-kelp-zoom") != "ok": problems.append("zoom: %s" % attr("data-kelp-zoom"))
if attr("data-kelp-select") != "ok": problems.append("hover: %s" % attr("data-kelp-select"))
if problems:
    print("; ".join(problems)); sys.exit(1)
print("%d charts (%d by the library), zoomed together, marks %s" % (len(charts), lib, marks))
PY
}

# Fails when the screenshot is (nearly) one colour.
check_png() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, w = 8, b"", 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        bpp = {2: 3, 6: 4}[ctype]
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours, inked, i = set(), 0, 0
for y in range(h):
    f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    prev = line
    if y % 4 == 0:
        for x in range(0, stride, bpp * 4):
            px = bytes(line[x:x + 3]); colours.add(px)
            if px != b"\xff\xff\xff": inked += 1
share = inked / ((h // 4) * (w // 4))
if len(colours) < 8 or share < 0.02:
    print("blank screenshot: %d colours, %.3f inked" % (len(colours), share)); sys.exit(1)
print("screenshot: %d colours, %.3f inked" % (len(colours), share))
PY
}

KELPDEBUG=1 KELP_CAPTURE_SHELL="$fixtures/capture/sh" KELP_ROOT="$fixtures/basic" "$kelp" -F "$work/fixture.kelp" -s 1 -c 3 >/dev/null 2>&1
env -u KELP_ROOT KELPDEBUG=1 KELP_CAPTURE_SHELL="$fixtures/capture/sh" "$kelp" -F "$work/machine.kelp" -s 1 -c 4 >/dev/null 2>&1
cp "$fixtures/report/all_sections.kelp" "$work/"

cp "$fixtures/report/items.kelp" "$work/"
cp "$fixtures/report/disk_latency.kelp" "$work/"

for name in fixture machine all_sections items disk_latency; do
  if ! "$report" "$work/$name.kelp" -o "$work/$name.html"; then
    echo "FAIL: kelp-report $name.kelp"; fail=1; continue
  fi
  browser --dump-dom "file://$work/$name.html#selftest" > "$work/$name.dom"
  echo -n "$name: "
  check_dom "$work/$name.dom" || { echo "FAIL: $name page"; fail=1; }
  browser --window-size=1100,1400 --screenshot="$work/$name.png" "file://$work/$name.html" >/dev/null
  check_png "$work/$name.png" || { echo "FAIL: $name screenshot"; fail=1; }
done

# The check itself must see a script that fails, and charts that do not zoom together.
sed 's/JSON\.parse(/JSON.parsee(/' "$work/fixture.html" > "$work/broken.html"
browser --dump-dom "file://$work/broken.html#selftest" > "$work/broken.dom"
if check_dom "$work/broken.dom" >/dev/null; then
  echo "FAIL: a page whose script throws passed the check"; fail=1
fi
sed 's/Dygraph\.synchronize(graphs,/(function(){})(graphs,/' "$work/fixture.html" > "$work/apart.html"
browser --dump-dom "file://$work/apart.html#selftest" > "$work/apart.dom"
if check_dom "$work/apart.dom" >/dev/null; then
  echo "FAIL: a page whose charts zoom on their own passed the check"; fail=1
fi

# No name lookups, no connection: every connect() the browser makes is seen.
if command -v strace >/dev/null 2>&1; then
  strace -ff -qq -e trace=connect -o "$work/net.trace" \
    "${isolate[@]}" chromium --headless --disable-gpu --disable-quic --no-first-run \
    --no-default-browser-check --disable-background-networking --disable-component-update \
    --disable-sync --disable-default-apps --disable-domain-reliability \
    --disable-client-side-phishing-detection --disable-breakpad --no-pings \
    --metrics-recording-only --host-resolver-rules="MAP * ~NOTFOUND" \
    --user-data-dir="$work/profile-trace" --hide-scrollbars $([ "$(id -u)" -eq 0 ] && echo --no-sandbox) \
    --dump-dom "file://$work/fixture.html" >/dev/null 2>&1
  cat "$work"/net.trace.* > "$work/net.all" 2>/dev/null
  inet=$(grep -E 'connect\([0-9]+, \{sa_family=AF_INET6?,' "$work/net.all")
  lookups=$(grep -c 'htons(53)' <<<"$inet")
  # Connected: = 0, or a connection under way (EINPROGRESS).
  reached=$(grep -E '\) = 0$|EINPROGRESS' <<<"$inet" | grep -c .)
  tried=$(grep -c . <<<"$inet")
  echo "network: $tried inet connect() calls, $lookups to a name server, $reached connected (${isolate[*]:-no namespace})"
  if [ "$lookups" -ne 0 ]; then
    echo "FAIL: the browser sent name lookups:"; grep 'htons(53)' <<<"$inet" | head -3; fail=1
  fi
  if [ ${#isolate[@]} -gt 0 ] && [ "$reached" -ne 0 ]; then
    echo "FAIL: a connection left the browser's network namespace:"
    grep -E '\) = 0$|EINPROGRESS' <<<"$inet" | head -3; fail=1
  fi
else
  echo "network: strace is not installed, the browser's connections were not traced"
fi
exit $fail
