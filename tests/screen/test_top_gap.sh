# Key t on a fixture machine whose processes use CPU at known rates (a writer
# below keeps their times in step with the clock): off for several intervals
# and on again, the first drawing shows the true %CPU, never the gap's total
# divided by one interval.
. "$(dirname "$0")/lib.sh"
ROOT=$(mktemp -d /tmp/kelp-top-XXXXXX)
GEN=
trap 'tm kill-server >/dev/null 2>&1; [ -n "$GEN" ] && kill "$GEN" 2>/dev/null; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/proc/4242" "$ROOT/proc/4343" "$ROOT/proc/4444"
for f in stat cpuinfo meminfo vmstat loadavg uptime version; do
    ln -s "$FIXTURES/basic/proc/$f" "$ROOT/proc/$f"
done

for pid in 4242 4343 4444; do
    echo '2560 300 200 30 0 400 0' > "$ROOT/proc/$pid/statm"
done
# spin uses half a CPU (50 ticks a second), quarter a quarter, idle nothing:
# current kernels' stat files, each put in place whole, from the clock, by
# one process (a shell loop falls behind the clock on a busy machine).
python3 - "$ROOT/proc" <<'PY' &
import os, sys, time
proc, start = sys.argv[1], time.monotonic()
def stat(pid, name, ticks):
    line = ("%d (%s) S 1 %d %d 0 -1 4194560 70 0 3 0 %d 0 0 0 20 0 1 0 777 10485760 300 "
            "18446744073709551615 1 1 0 0 0 0 0 4096 65536 1 0 0 17 2 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            % (pid, name, pid, pid, ticks))
    with open("%s/%d/stat.new" % (proc, pid), "w") as f:
        f.write(line)
    os.replace("%s/%d/stat.new" % (proc, pid), "%s/%d/stat" % (proc, pid))
while True:
    us = int((time.monotonic() - start) * 1e6)
    stat(4242, "spin", 100000 + us // 20000)
    stat(4343, "quarter", us // 40000)
    stat(4444, "idle", 5)
    time.sleep(0.005)
PY
GEN=$!
for _ in $(seq 50); do [ -e "$ROOT/proc/4444/stat" ] && break; sleep 0.1; done

tm new-session -d -s t -x 100 -y 40 \
    "env -u KELP KELPBUG1=1 KELP_ROOT='$ROOT' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

SPIN='^.    4242  (4[5-9]|5[0-5])\.[0-9] '
QUARTER='^.    4343  (2[0-9]|30)\.[0-9] '

tm send-keys -t t t
wait_for ' Top Processes Procs=3 mode=3' 5 || fail "t did not show the top processes"
wait_for "$SPIN" 5 || fail "no spin row at 50%"
wait_for "$QUARTER" 2 || fail "no quarter row at 25%"

tm send-keys -t t t
wait_gone ' Top Processes' 5 || fail "t did not hide the top processes"
sleep 6   # several intervals while the times move on

# On again: from the first drawing on, each process shows its true share (or
# the waiting text while there is nothing to compare with).
tm send-keys -t t t
wait_for ' Top Processes' 5 || fail "t did not show the top processes again"
end=$((SECONDS + 3))
rows=0
while [ $SECONDS -lt $end ]; do
    pane=$(screen)
    if echo "$pane" | grep -q '^.    4242 '; then
        echo "$pane" | grep -qE "$SPIN" || fail "spin not at 50% after the gap"
        echo "$pane" | grep -qE "$QUARTER" || fail "quarter not at 25% after the gap"
        rows=$((rows + 1))
    elif ! echo "$pane" | grep -q 'Please wait - information being collected'; then
        fail "neither rows nor the waiting text after the gap"
    fi
    sleep 0.1
done
[ $rows -gt 0 ] || fail "no rows after the gap"

# A process that ends leaves no row behind.
rm -rf "$ROOT/proc/4444"
wait_gone '^.    4444 ' 5 || fail "the ended process kept its row"
wait_for ' Top Processes Procs=2 mode=3' 2 || fail "the count did not drop"
echo "ok"
