# Keys n and N switched off for several intervals while the fixture's counters
# move by known amounts, then on again: the first drawing shows the average
# over the whole gap (never the gap's total as one interval), and the network
# peak keeps that true value.
. "$(dirname "$0")/lib.sh"
ROOT=$(mktemp -d /tmp/kelp-netgap-XXXXXX)
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/proc/net/rpc" "$ROOT/etc"
for f in stat cpuinfo meminfo vmstat loadavg uptime version; do
    ln -s "$FIXTURES/basic/proc/$f" "$ROOT/proc/$f"
done
: > "$ROOT/etc/mtab"
dev()
{
    {
        echo 'Inter-|   Receive                                                |  Transmit'
        echo ' face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed'
        echo "  eth0: $1 $2    0    0    0     0          0         0        0       0    0    0    0     0       0          0"
    } > "$ROOT/proc/net/dev.new"
    mv "$ROOT/proc/net/dev.new" "$ROOT/proc/net/dev"
}
nfs()
{
    printf 'net 0 0 0 0\nrpc 9 0 9\nproc3 22 0 %s 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n' "$1" \
        > "$ROOT/proc/net/rpc/nfs.new"
    mv "$ROOT/proc/net/rpc/nfs.new" "$ROOT/proc/net/rpc/nfs"
}
now() { date +%s.%N; }
# in_range <value> <low> <high>
in_range() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }
# The eth0 row's fields (name, rates, peaks), without the border.
eth0_row() { screen | grep -E '^.    eth0 ' | head -n 1 | cut -c 2-; }

dev 1000000000 1000000
nfs 500
tm new-session -d -s t -x 120 -y 60 \
    "env -u KELP KELPBUG1=1 KELP_ROOT='$ROOT' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

# --- n: 10 MB and 10000 packets in while the section is off ---
tm send-keys -t t n
wait_for '^.    eth0     0\.0     0\.0       0\.0      0\.0     0\.0    0\.0        0\.0     0\.0' 5 ||
    fail "no idle eth0 row"
sleep 2
tm send-keys -t t n
off=$(now)
wait_gone ' Network I/O ' 5 || fail "n did not hide the network pad"
sleep 1
dev 1010485760 1010000
sleep 4
tm send-keys -t t n
on=$(now)
end=$((SECONDS + 5))
row=
while [ $SECONDS -lt $end ]; do
    row=$(eth0_row)
    [ -n "$row" ] && break
    sleep 0.1
done
[ -n "$row" ] || fail "n did not show the network pad again"
set -- $row
# The last reading was at most a second before the key took effect, and the
# key is seen within a second: the gap is the time between the presses give
# or take one second, more than four seconds in all.
gap=$(awk -v a="$off" -v b="$on" 'BEGIN { print b - a }')
lo=$(awk -v g="$gap" 'BEGIN { print 10240 / (g + 2.5) }')
hi=$(awk -v g="$gap" 'BEGIN { print 10240 / (g - 1.5) }')
in_range "$2" "$lo" "$hi" || fail "first drawing eth0 $2 KB/s, true rate over ${gap}s is within $lo to $hi"
in_range "$4" "$(awk -v g="$gap" 'BEGIN { print 10000 / (g + 2.5) }')" \
    "$(awk -v g="$gap" 'BEGIN { print 10000 / (g - 1.5) }')" || fail "first drawing packin $4"
in_range "$8" "$lo" "$hi" || fail "peak $8 after the gap"
first=$2
peak=$8
[ "$peak" = "$first" ] || fail "peak $peak is not the first drawing's $first"
# The next drawing: no traffic, and the peak stays.
peak_re=$(printf '%s' "$peak" | sed 's/\./\\./')
wait_for "^.    eth0     0\\.0     0\\.0       0\\.0      0\\.0     0\\.0    0\\.0 +$peak_re     0\\.0" 5 ||
    fail "second drawing: no idle row keeping the peak $peak"
tm send-keys -t t n
wait_gone ' Network I/O ' 5 || fail "n did not hide the network pad"

# --- N: 6000 getattr calls while the section is off ---
tm send-keys -t t N
wait_for '^. Version 2       Client   Server         Version 3      Client   Server' 5 ||
    fail "N showed no version 2 and 3 heading"
wait_for '^.        getattr      0\.0      0\.0             getattr      0\.0      0\.0' 5 ||
    fail "no idle getattr row"
tm send-keys -t t N N
off=$(now)
wait_gone 'Network Filesystem' 5 || fail "N N did not hide the NFS pad"
sleep 1
nfs 6500
sleep 4
tm send-keys -t t N
on=$(now)
end=$((SECONDS + 5))
row=
while [ $SECONDS -lt $end ]; do
    row=$(screen | grep -E '^.        getattr ' | head -n 1 | cut -c 2-)
    [ -n "$row" ] && break
    sleep 0.1
done
[ -n "$row" ] || fail "N did not show the NFS pad again"
set -- $row
gap=$(awk -v a="$off" -v b="$on" 'BEGIN { print b - a }')
lo=$(awk -v g="$gap" 'BEGIN { print 6000 / (g + 2.5) }')
hi=$(awk -v g="$gap" 'BEGIN { print 6000 / (g - 1.5) }')
# getattr: version 2 client and server, then version 3 client and server.
in_range "$5" "$lo" "$hi" || fail "first drawing getattr $5/s, true rate over ${gap}s is within $lo to $hi"
wait_for '^.        getattr      0\.0      0\.0             getattr      0\.0      0\.0' 5 ||
    fail "second drawing: getattr not idle"
echo "ok"
