# The Filesystems pad on mount points of the test's own, as root in a private
# mount namespace: tmpfs mounts and a FUSE file system (1 KB blocks) whose
# status query hangs while told to. The pad shows "not responding" for it and
# values for the others, its values come back when it answers, a mount point
# can be unmounted while the pad is shown, and q ends kelp at once with the
# query still hanging.
. "$(dirname "$0")/lib.sh"
STUCKFS="$(dirname "$KELP_BIN")/tests/kelp_stuckfs"
[ "$(id -u)" -eq 0 ] || { echo "skip: needs root for a private mount namespace"; exit 77; }
[ -x "$STUCKFS" ] || { echo "skip: kelp_stuckfs not built (libfuse3-dev missing)"; exit 77; }
[ -w /dev/fuse ] || { echo "skip: no /dev/fuse"; exit 77; }
if [ -z "${KELP_FS_NAMESPACE:-}" ]; then
    exec env KELP_FS_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

ROOT=$(mktemp -d /tmp/kelp-fsmounts-XXXXXX)
CTL=$ROOT/hang
FUSEPID=
cleanup()
{
    tm kill-server >/dev/null 2>&1
    rm -f "$CTL"
    [ -n "$FUSEPID" ] && kill "$FUSEPID" 2>/dev/null && wait "$FUSEPID" 2>/dev/null
    for d in fuse t1 t2; do umount -l "$ROOT/$d" 2>/dev/null; done
    rm -rf "$ROOT"
}
trap cleanup EXIT
mkdir -p "$ROOT/proc" "$ROOT/etc" "$ROOT/fuse" "$ROOT/t1" "$ROOT/t2"
for f in stat cpuinfo meminfo vmstat loadavg uptime version; do
    ln -s "$FIXTURES/basic/proc/$f" "$ROOT/proc/$f"
done
mount -t tmpfs -o size=4m kelpt1 "$ROOT/t1" || fail "no tmpfs"
head -c 1048576 /dev/zero > "$ROOT/t1/fill"
mount -t tmpfs -o size=4m kelpt2 "$ROOT/t2" || fail "no second tmpfs"
"$STUCKFS" "$CTL" "$ROOT/calls" "$ROOT/fuse" >/dev/null 2>&1 &
FUSEPID=$!
for _ in $(seq 50); do
    [ "$(stat -f -c %t "$ROOT/fuse" 2>/dev/null)" = 65735546 ] && break   # FUSE
    sleep 0.1
done
[ "$(stat -f -c %t "$ROOT/fuse")" = 65735546 ] || fail "the FUSE file system did not mount"
# What df says of the 1 KB-block file system: its size in KB.
DF_KB=$(df -k --output=size "$ROOT/fuse" | tail -1 | tr -d ' ')
DF_MB=$(awk -v k="$DF_KB" 'BEGIN { printf "%.1f", k / 1024 }')
printf '%s\n' "kelpt1 $ROOT/t1 tmpfs rw 0 0" "stuckfs $ROOT/fuse fuse.stuck rw 0 0" \
    "kelpt2 $ROOT/t2 tmpfs rw 0 0" > "$ROOT/etc/mtab"

# kelp runs under a shell that keeps its exit status: on a loaded machine
# tmux itself does not always learn the status of a process that ended after
# killing a child stuck in the kernel.
tm new-session -d -s t -x 160 -y 40 \
    "env -u KELP KELP_ROOT='$ROOT' TERM=xterm-256color sh -c '\"$KELP_BIN\" -s 1; echo \$? > \"$ROOT/status\"'" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"
KELP_PID=$(pgrep -P "$(tm display -p -t t '#{pane_pid}')")
tm send-keys -t t j
wait_for ' Filesystems ' 5 || fail "j showed no file systems"
T1_ROW="^.kelpt1 +4\.0 +3\.0 +25\.0 tmpfs +$ROOT/t1 *.\$"
FUSE_ROW="^.stuckfs +$DF_MB +13\.7 +8\.0 fuse\.stu $ROOT/fuse *.\$"
wait_for "$T1_ROW" 3 || fail "no row for the first tmpfs"
wait_for "$FUSE_ROW" 3 || fail "no row for the FUSE file system with df's size ($DF_KB KB = $DF_MB MB)"
[ "$DF_MB" = 14.9 ] || fail "df says $DF_KB KB for the FUSE file system, not 15225"

umount "$ROOT/t2" || fail "umount of a mount point failed while the pad is shown"

touch "$CTL"
wait_for "^.$ROOT/fuse +fuse\.stu not responding" 5 || fail "no 'not responding' for the hanging mount point"
CALLS=$(wc -l < "$ROOT/calls")
sleep 2.5
screen | grep -qE "$T1_ROW" || fail "the other mount point lost its values"
[ "$(wc -l < "$ROOT/calls")" = "$CALLS" ] || fail "the hanging mount point was asked again"
HELPERS=$(ps --ppid "$KELP_PID" -o stat= | wc -l)
[ "$HELPERS" -ge 1 ] && [ "$HELPERS" -le 4 ] || fail "$HELPERS helper processes"
ps --ppid "$KELP_PID" -o stat= | grep -q Z && fail "a zombie helper"

rm -f "$CTL"
wait_for "$FUSE_ROW" 5 || fail "the values did not come back after it answered"

touch "$CTL"
wait_for "^.$ROOT/fuse +fuse\.stu not responding" 5 || fail "no 'not responding' the second time"
tm send-keys -t t q
END=$((SECONDS + 3))
while [ $SECONDS -lt $END ] && ! [ -s "$ROOT/status" ]; do sleep 0.1; done
[ -s "$ROOT/status" ] || fail "q did not end kelp while a query hangs"
[ "$(cat "$ROOT/status")" = 0 ] || fail "kelp ended with status $(cat "$ROOT/status")"
echo "ok"
