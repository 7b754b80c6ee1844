# A section that shrinks or grows between frames without a key (an interface
# going away, another appearing) leaves no old text behind: not below the
# closing line, and not right of the pads on a terminal wider than they are.
. "$(dirname "$0")/lib.sh"
ROOT=$(mktemp -d /tmp/kelp-frame-XXXXXX)
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/proc/net" "$ROOT/etc"
for f in stat cpuinfo meminfo vmstat loadavg uptime version; do
    ln -s "$FIXTURES/basic/proc/$f" "$ROOT/proc/$f"
done
: > "$ROOT/etc/mtab"
# dev <interface>...: /proc/net/dev listing these interfaces
dev()
{
    {
        echo 'Inter-|   Receive                                                |  Transmit'
        echo ' face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed'
        for i in "$@"; do
            echo "  $i: 1000 10    0    0    0     0          0         0        1000       10    0    0    0     0       0          0"
        done
    } > "$ROOT/proc/net/dev.new"
    mv "$ROOT/proc/net/dev.new" "$ROOT/proc/net/dev"
}
# What the pane shows below the closing line, or right of the pads (columns
# 152 on, inside the border) above it, blanks dropped. By characters, not bytes.
leftover()
{
    screen | python3 -c '
import sys
rows = sys.stdin.read().split("\n")[:40]
line = lambda r: r[1:].startswith("\u2500" * 100) or r[1:].startswith("q" * 100)
close = min(i for i, r in enumerate(rows[:-1]) if i > 0 and line(r))
part = rows[close + 1:-1] if sys.argv[1] == "below" else rows[1:close]
cut = (lambda r: r[1:219]) if sys.argv[1] == "below" else (lambda r: r[152:219])
print("".join(cut(r) for r in part).replace(" ", ""))' "$1"
}

dev eth0 eth1 eth2 eth3 eth4
tm new-session -d -s t -x 220 -y 40 \
    "env -u KELP KELPBUG1=1 KELP_ROOT='$ROOT' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"
tm send-keys -t t n
wait_for '^.    eth4 ' 5 || fail "no eth4 row"

# Fewer interfaces: the pad and the closing line move up.
dev eth0 eth1
wait_gone '^.    eth4 ' 5 || fail "eth4 row stayed"
sleep 1.5
left=$(leftover below); [ -z "$left" ] || fail "text left below the closing line: $left"

# More again: the closing line moves down over rows the old one crossed.
dev eth0 eth1 eth2 eth3 eth4 eth5
wait_for '^.    eth5 ' 5 || fail "no eth5 row"
sleep 1.5
left=$(leftover right); [ -z "$left" ] || fail "old text right of the pads: $left"
left=$(leftover below); [ -z "$left" ] || fail "text left below the closing line: $left"
tm send-keys -t t q
echo PASS
