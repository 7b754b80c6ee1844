# V, k and P switched on, off for several intervals while the counters move at
# known rates, and on again: the first drawing shows the waiting text or the
# true rates, never the change since boot or the gap's total.
# Rates kept by the generator: pgpgin 10 pages and pgscan_kswapd 1000 pages a
# second, 1000 context switches a second, cpu pressure 200 ms a second (20%).
. "$(dirname "$0")/lib.sh"
TREE=$(mktemp -d /tmp/kelp-kernel-XXXXXX)
MOVER=
cleanup()
{
    [ -n "$MOVER" ] && kill "$MOVER" 2>/dev/null
    tm kill-server >/dev/null 2>&1
    rm -rf "$TREE"
}
trap cleanup EXIT

BASIC=$FIXTURES/basic/proc
mkdir -p "$TREE/proc/pressure"
for f in cpuinfo meminfo uptime loadavg version; do
    ln -s "$BASIC/$f" "$TREE/proc/$f"
done
# Every file is written whole and renamed, from the time since the start, by
# one process: a shell loop of several commands falls behind on a busy machine
# and the counters kelp reads then lag the clock by a tenth of a second.
python3 - "$TREE/proc" "$BASIC/stat" <<'PY' &
import os, sys, time
proc, stat = sys.argv[1], open(sys.argv[2]).read().split("\n")
start = time.monotonic()
def put(name, text):
    with open(name + ".new", "w") as f:
        f.write(text)
    os.replace(name + ".new", name)
while True:
    us = int((time.monotonic() - start) * 1e6)
    put(proc + "/stat", "\n".join("ctxt %d" % (7654321 + us // 1000) if l.startswith("ctxt ") else l
                                  for l in stat))
    put(proc + "/vmstat", "nr_dirty 100\npgpgin %d\npgpgout 0\npgscan_kswapd %d\npgsteal_kswapd 0\n"
        % (1000 + us // 100000, 5000 + us // 1000))
    put(proc + "/pressure/cpu", "some avg10=20.00 avg60=20.00 avg300=20.00 total=%d\n"
        "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n" % (1000000 + us // 5))
    time.sleep(0.005)
PY
MOVER=$!
for _ in $(seq 50); do [ -e "$TREE/proc/pressure/cpu" ] && break; sleep 0.1; done

tm new-session -d -s t -x 160 -y 60 \
    "env -u KELP KELP_ROOT='$TREE' KELPBUG1=1 TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

# watch <seconds> <extended regex of a row> <lowest> <highest> [zero]: for that
# long, every number the row shows stays within the bounds (with "zero", 0 is
# also taken: the rows of a first pass, without an earlier reading); at least
# one number within them is shown.
watch()
{
    local end=$((SECONDS + $1)) seen=0 v
    while [ $SECONDS -lt $end ]; do
        v=$(screen | sed -nE "s|.*$2.*|\1|p" | head -1)
        if [ -n "$v" ]; then
            if awk -v v="$v" -v lo="$3" -v hi="$4" 'BEGIN { exit !(v >= lo && v <= hi) }'; then
                seen=1
            elif [ "$5" != zero ] || ! awk -v v="$v" 'BEGIN { exit !(v == 0) }'; then
                fail "$2 showed $v, not within $3 to $4"
            fi
        fi
        sleep 0.2
    done
    [ $seen -eq 1 ] || fail "$2 never shown within $3 to $4"
}

# The virtual memory pad counts the interval's changes, not rates.
tm send-keys -t t V
wait_for ' Virtual-Memory ' 5 || fail "V did not show the virtual memory pad"
wait_for 'pgpgin      = +[0-9]+ ' 5 || fail "no counters after the first pass"
watch 3 'pgpgin      = +([0-9]+) ' 8 16
watch 1 'Reclaim/s  scan   kswapd= +([0-9.]+) ' 850 1150
tm send-keys -t t V
wait_gone ' Virtual-Memory ' 5 || fail "a second V did not remove the pad"
sleep 5
tm send-keys -t t V
wait_for ' Virtual-Memory ' 5 || fail "V did not show the pad again"
# Straight after the gap: the waiting text, or one interval's change.
watch 3 'pgpgin      = +([0-9]+) ' 8 16
tm send-keys -t t V

# The kernel pad: context switches a second over the time since the last read.
tm send-keys -t t k
wait_for ' Kernel Stats ' 5 || fail "k did not show the kernel pad"
watch 3 'ContextSwitch +([0-9.]+) ' 850 1150 zero
tm send-keys -t t k
wait_gone ' Kernel Stats ' 5 || fail "a second k did not remove the pad"
sleep 5
tm send-keys -t t k
wait_for ' Kernel Stats ' 5 || fail "k did not show the pad again"
watch 3 'ContextSwitch +([0-9.]+) ' 850 1150 zero
tm send-keys -t t k

# The pressure pad: shares of the time since the last reading.
tm send-keys -t t P
wait_for ' Pressure Stall ' 5 || fail "P did not show the pressure pad"
wait_for 'Resource +some%' 1 || fail "no heading row"
watch 3 ' cpu +([0-9.]+)%' 17 23
tm send-keys -t t P
wait_gone ' Pressure Stall ' 5 || fail "a second P did not remove the pad"
sleep 5
tm send-keys -t t P
wait_for ' Pressure Stall ' 5 || fail "P did not show the pad again"
watch 3 ' cpu +([0-9.]+)%' 17 23
screen | grep -qE '^x (memory|io|irq) ' && fail "a resource without its file is shown"
echo "ok"
