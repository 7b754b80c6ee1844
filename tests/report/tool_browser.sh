#!/usr/bin/env bash
# The page in a real headless browser: it loads without script errors, every
# chart draws marks, and a screenshot is not blank. Recordings: one kelp wrote
# on a fixture tree, one of this machine, and the hand-written one of every section.
set -u
kelp=$1 report=$2 fixtures=$3
if ! command -v chromium >/dev/null 2>&1; then
  echo "SKIP: chromium is not installed (scripts/setup.sh installs it)"; exit 77
fi
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d /tmp/kelp-browser-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

browser() {
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    --user-data-dir="$work/profile-$RANDOM" --hide-scrollbars)
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 90 chromium "${flags[@]}" "$@" 2>/dev/null
}

# Fails unless the dumped page says it finished, saw no errors and drew every chart.
check_dom() {
  python3 - "$1" <<'PY'
import re, sys
dom = open(sys.argv[1], encoding="utf-8", errors="replace").read()
m = re.search(r"<html[^>]*>", dom)
tag = m.group(0) if m else ""
errs = re.search(r'data-kelp-errors="(\d+)"', tag)
done = 'data-kelp-done="1"' in tag
charts = re.search(r'data-kelp-charts="(\d+)"', tag)
drawn = re.search(r'data-kelp-drawn="(\d+)"', tag)
marks = [int(x) for x in re.findall(r'data-marks="(\d+)"', dom)]
problems = []
if errs: problems.append("script errors: " + errs.group(1))
if not done: problems.append("the script did not finish")
if not charts or int(charts.group(1)) == 0: problems.append("no charts")
elif not drawn or drawn.group(1) != charts.group(1): problems.append("charts without marks")
if not marks or min(marks) == 0: problems.append("a chart has no marks: %s" % marks)
if problems:
    print("; ".join(problems)); sys.exit(1)
print("%s charts, marks %s" % (charts.group(1), marks))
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

KELPDEBUG=1 KELP_ROOT="$fixtures/basic" "$kelp" -F "$work/fixture.kelp" -s 1 -c 3 >/dev/null 2>&1
env -u KELP_ROOT KELPDEBUG=1 "$kelp" -F "$work/machine.kelp" -s 1 -c 4 >/dev/null 2>&1
cp "$fixtures/report/all_sections.kelp" "$work/"

for name in fixture machine all_sections; do
  if ! "$report" "$work/$name.kelp" -o "$work/$name.html"; then
    echo "FAIL: kelp-report $name.kelp"; fail=1; continue
  fi
  browser --dump-dom "file://$work/$name.html" > "$work/$name.dom"
  echo -n "$name: "
  check_dom "$work/$name.dom" || { echo "FAIL: $name page"; fail=1; }
  browser --window-size=1100,1400 --screenshot="$work/$name.png" "file://$work/$name.html" >/dev/null
  check_png "$work/$name.png" || { echo "FAIL: $name screenshot"; fail=1; }
done

# The check itself must see a script that fails.
sed 's/JSON\.parse(/JSON.parsee(/' "$work/fixture.html" > "$work/broken.html"
browser --dump-dom "file://$work/broken.html" > "$work/broken.dom"
if check_dom "$work/broken.dom" >/dev/null; then
  echo "FAIL: a page whose script throws passed the check"; fail=1
fi
exit $fail
