#!/usr/bin/env bash
# The README's recipe for RRD files, run as written (its recording name and
# interval set to this run's) with the real rrdtool on a -R recording of this
# machine: every CPU and memory update is taken, and the files give back the
# values of the lines.
# Usage: test_readme_rrdtool.sh <README.md> <kelp>
set -u
readme=$(realpath "$1") kelp=$(realpath "$2")
if ! command -v rrdtool >/dev/null 2>&1; then
    echo "SKIP: rrdtool is not installed (scripts/setup.sh installs it)"
    exit 77
fi
work=$(mktemp -d /tmp/kelp-rrd-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The shell block after the marker line.
awk '/tests\/tools\/test_readme_rrdtool.sh/ { found = 1; next }
     found && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" > "$work/recipe.sh"
grep -q '^rec=' "$work/recipe.sh" && grep -q '^step=' "$work/recipe.sh" ||
    fail "no recipe with rec= and step= lines in $readme"

cd "$work" || exit 1
env -u KELP_ROOT KELPDEBUG=1 "$kelp" -R -F x.kelp -s 1 -c 4 >/dev/null 2>&1 || fail "kelp -R"
sed -e 's/^rec=.*/rec=x.kelp/' -e 's/^step=.*/step=1/' recipe.sh > run.sh
bash -e run.sh > run.log 2>&1 || { cat run.log; fail "the recipe failed"; }
[ -s cpu.rrd ] && [ -s cpu00.rrd ] && [ -s mem.rrd ] || fail "no cpu.rrd, cpu00.rrd or mem.rrd"

# Each update line's values, as rrdtool fetch gives them back at its time.
checked=0
while read -r _ _ file values; do
    t=${values%%:*}
    want=$(tr ':' ' ' <<<"${values#*:}")
    got=$(rrdtool fetch "$file" AVERAGE -r 1 --start $((t - 1)) --end "$t" | awk -v t="$t:" '$1 == t')
    [ -n "$got" ] || fail "$file has no row for $t"
    python3 - "$want" "$got" <<'PY' || fail "$file at $t: wanted $want, got $got"
import sys
want = [float(v) for v in sys.argv[1].split()]
got = [float(v) for v in sys.argv[2].split()[1:]]
sys.exit(0 if len(want) == len(got) and all(abs(w - g) < 1e-6 for w, g in zip(want, got)) else 1)
PY
    checked=$((checked + 1))
done < <(grep -E '^rrdtool update (cpu|cpu00|mem)\.rrd ' x.kelp)
[ "$checked" -ge 12 ] || fail "only $checked update lines checked"
echo "ok: $checked update lines loaded and read back"
