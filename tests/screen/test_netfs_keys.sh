# Keys n, N and j on a fixture machine with interfaces, NFS files and a mount
# table: the network pad and its error pad, both NFS layouts, the file systems.
. "$(dirname "$0")/lib.sh"
ROOT=$(mktemp -d /tmp/kelp-netfs-XXXXXX)
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/proc/net/rpc" "$ROOT/etc"
for f in stat cpuinfo meminfo vmstat loadavg uptime version; do
    ln -s "$FIXTURES/basic/proc/$f" "$ROOT/proc/$f"
done
cp "$FIXTURES/netdev/current" "$ROOT/proc/net/dev"
cp "$FIXTURES/nfs/client-current" "$ROOT/proc/net/rpc/nfs"
cp "$FIXTURES/nfs/server-old" "$ROOT/proc/net/rpc/nfsd"
printf '%s\n' '/dev/vda / ext4 rw 0 0' 'tmpfs /dev/shm tmpfs rw 0 0' 'proc /proc proc rw 0 0' \
    '/dev/vdz /no\040such\040place ext4 rw 0 0' > "$ROOT/etc/mtab"

tm new-session -d -s t -x 120 -y 60 \
    "env -u KELP KELPBUG1=1 KELP_ROOT='$ROOT' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

tm send-keys -t t n
wait_for ' Network I/O ' 5 || fail "n did not show the network pad"
wait_for 'I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans' 2 ||
    fail "no network heading"
wait_for '^.      lo     0\.0     0\.0       0\.0      0\.0     0\.0    0\.0        0\.0     0\.0' 2 ||
    fail "no lo row"
wait_for '^.       a     0\.0 ' 2 || fail "no row for the one-letter interface"
# n also shows the error counters, for three intervals.
wait_for ' Network Error Counters ' 2 || fail "n did not show the error pad"
wait_for '^.    eth0       1       2       3       4       6       7       8      10       9' 2 ||
    fail "no eth0 error row"
wait_gone ' Network Error Counters ' 8 || fail "the error pad stayed"

# New receive errors bring it back.
sed 's/^  eth0: 21883761     801    1/  eth0: 21883761     801    5/' "$FIXTURES/netdev/current" \
    > "$ROOT/proc/net/dev.new"
mv "$ROOT/proc/net/dev.new" "$ROOT/proc/net/dev"
wait_for '^.    eth0       5 ' 5 || fail "new errors did not show the error pad"
wait_gone ' Network Error Counters ' 8 || fail "the error pad stayed after new errors"

tm send-keys -t t n
wait_gone ' Network I/O ' 5 || fail "n did not hide the network pad"

tm send-keys -t t N
wait_for ' Network Filesystem \(NFS\) I/O Operations per second ' 5 || fail "N showed no NFS pad"
wait_for '^. Version 2       Client   Server         Version 3      Client   Server' 2 ||
    fail "no version 2 and 3 heading"
wait_for '^.           null      0\.0      0\.0                null      0\.0      0\.0' 2 ||
    fail "no null row"
wait_for '^. NFSv3 Totals->      0\.0       0\.0 ' 2 || fail "no totals row"
tm send-keys -t t N
wait_for '^. Version 4 Client               Client    Version 4 Server              Server' 5 ||
    fail "second N did not show version 4"
wait_gone 'Version 2       Client' 2 || fail "version 2 heading left over"
wait_for ' rellockowner    0\.0' 2 || fail "no last server row"
tm send-keys -t t N
wait_gone 'Network Filesystem' 5 || fail "third N did not hide the NFS pad"

tm send-keys -t t j
wait_for ' Filesystems ' 5 || fail "j showed no file systems"
wait_for '^.Filesystem            SizeMB  FreeMB %Used Type     MountPoint' 2 || fail "no heading"
wait_for '^./dev/vda +[0-9]+\.[0-9] +[0-9]+\.[0-9] +[0-9]+\.[0-9] ext4     / *.$' 2 ||
    fail "no row for /"
wait_for '^./dev/shm                                   tmpfs    not a real filesystem' 2 ||
    fail "no /dev/shm row"
wait_for '^./proc                                      proc     not a real filesystem' 2 ||
    fail "no /proc row"
wait_for '^./no such place                             ext4     not mounted' 2 ||
    fail "no row for the missing mount point"
tm send-keys -t t j
wait_gone ' Filesystems ' 5 || fail "j did not hide the file systems"
echo "ok"
