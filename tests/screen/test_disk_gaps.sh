# Keys D, d and o switched off for several intervals while the disk counters
# go on moving (sda 25% busy, reading 1000 KB/s, the whole time), then on
# again: the first drawing shows the waiting text or the true rates, never
# the gap's change over one interval, and the peaks stay true.
. "$(dirname "$0")/lib.sh"
ROOT=$(mktemp -d /tmp/kelp-diskgap-XXXXXX)
GEN=
trap '[ -n "$GEN" ] && kill "$GEN" 2>/dev/null; tm kill-server >/dev/null 2>&1; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/proc"
for f in stat cpuinfo meminfo vmstat loadavg uptime version; do
    ln -s "$FIXTURES/basic/proc/$f" "$ROOT/proc/$f"
done

# /proc/diskstats from the clock, rewritten every 5 ms by one process (a
# shell loop falls behind the clock on a busy machine).
python3 - "$ROOT/proc/diskstats" <<'PY' &
import os, sys, time
path, start = sys.argv[1], time.monotonic()
while True:
    ms = int((time.monotonic() - start) * 1000) + 100000
    with open(path + ".new", "w") as f:
        f.write(" 8 0 sda %d 0 %d %d 0 0 0 0 0 %d %d 0 0 0 0 0 0\n"
                " 8 16 sdb 5 0 10 1 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                % (ms // 4, ms * 2, ms, ms // 4, ms))
    os.replace(path + ".new", path)
    time.sleep(0.005)
PY
GEN=$!
for _ in $(seq 50); do [ -e "$ROOT/proc/diskstats" ] && break; sleep 0.1; done

tm new-session -d -s t -x 120 -y 50 \
    "env -u KELP KELPBUG1=1 KELP_ROOT='$ROOT' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

TRUE_ROW='sda +2[4-6]% +(99[0-9]|10[01][0-9])\.[0-9] +0\.0KB/s'
TRUE_PEAKS='KB +2[4-6]% +(99[0-9]|10[01][0-9])\.[0-9]KB/s'
GRAPH_ROW='sda +2[4-6]% +(99[0-9]|10[01][0-9])\.[0-9] +0\.0\|'
WAIT='Please wait - collecting disk data'

# Each drawing in the seconds after a key, until `done_re` shows: every one
# either the waiting text or matching `ok_re`; a row of sda with anything else
# is a rate over the gap.
watch_first()
{
    local ok_re=$1 done_re=$2 what=$3 end=$((SECONDS + 6)) pane
    while [ $SECONDS -lt $end ]; do
        pane=$(screen)
        if echo "$pane" | grep -qE -- "$4"; then
            echo "$pane" | grep -qE -- "$ok_re" || fail "$what: a rate over the gap"
        fi
        echo "$pane" | grep -qE -- "$done_re" && return 0
        sleep 0.1
    done
    fail "$what: no true rates after the gap"
}

tm send-keys -t t D
wait_for "$TRUE_ROW" 6 || fail "D: no true rates for sda"
wait_for "$TRUE_PEAKS" 3 || fail "D: no true peaks for sda"
tm send-keys -t t D
wait_gone 'DiskName Busy' 3 || fail "D did not hide the statistics"
sleep 5
tm send-keys -t t D
watch_first "$TRUE_ROW|$WAIT" "$TRUE_ROW" "D after 5 s off" '^.sda '
wait_for "$TRUE_PEAKS" 3 || fail "D: the peaks took the gap"
tm send-keys -t t D
wait_gone 'DiskName Busy' 3 || fail "D again did not hide the statistics"

sleep 4
tm send-keys -t t d
watch_first "$GRAPH_ROW|$WAIT" "$GRAPH_ROW" "d after 4 s off" '^.sda '
tm send-keys -t t d
wait_gone 'DiskName Busy' 3 || fail "d again did not hide the graph"

# The busy map: 25% is '+'; a gap of five intervals taken as one would show
# '@' (over 90%).
sleep 5
tm send-keys -t t o
watch_first "disk 0 to 63 \+_|$WAIT" "disk 0 to 63 \+_" "o after 5 s off" 'disk 0 to 63 '
tm send-keys -t t D
watch_first "$TRUE_ROW|$WAIT" "$TRUE_PEAKS" "D with the map on" '^.sda '
echo "ok"
