# On a shared-partition fixture whose purr moves: c shows the physical CPU on
# the CPU pad, p the partition pad, m the memory pad with its ZMS row, L the
# huge pages and V the virtual memory counters.
. "$(dirname "$0")/lib.sh"
TREE=$(mktemp -d /tmp/kelp-lpar-XXXXXX)
MOVER=
cleanup()
{
    [ -n "$MOVER" ] && kill "$MOVER" 2>/dev/null
    tm kill-server >/dev/null 2>&1
    rm -rf "$TREE"
}
trap cleanup EXIT

SHARED=$FIXTURES/lpar_shared/proc
mkdir -p "$TREE/proc/ppc64"
for f in stat cpuinfo meminfo vmstat uptime loadavg version; do
    ln -s "$SHARED/$f" "$TREE/proc/$f"
done
cp "$SHARED/ppc64/lparcfg" "$TREE/proc/ppc64/lparcfg"
# purr gains 0.2 timebase-seconds every half second: 0.4 processors.
(
    purr=1000000000000
    while :; do
        purr=$((purr + 102400000))
        sed "s/^purr=.*/purr=$purr/" "$SHARED/ppc64/lparcfg" > "$TREE/proc/ppc64/lparcfg.new"
        mv "$TREE/proc/ppc64/lparcfg.new" "$TREE/proc/ppc64/lparcfg"
        sleep 0.5
    done
) &
MOVER=$!

tm new-session -d -s t -x 160 -y 70 \
    "env -u KELP KELPBUG1=1 KELP_ROOT='$TREE' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

tm send-keys -t t c
wait_for ' CPU Utilisation ' 5 || fail "c did not show the CPU pad"
wait_for 'Phys\. CPU used: +0\.[1-9][0-9] ' 8 || fail "no physical CPU on the CPU pad"

tm send-keys -t t p
wait_for ' LPAR Stats ' 5 || fail "p did not show the partition pad"
wait_for 'LPAR=7  SerialNumber=CV,0221A2B3C  Type=CV,8842-H2X' 1 || fail "no LPAR row"
wait_for 'Shared-CPU=true   Capped=false   SMT-mode=SMT-4' 1 || fail "no flags row"
wait_for 'Physical CPU use= +0\.[1-9][0-9]{2} .*\[timebase=512000000\]' 8 ||
    fail "no physical CPU row"

tm send-keys -t t m
wait_for ' Memory Stats ' 5 || fail "m did not show the memory pad"
wait_for 'Free Percent +25\.0% +100\.0% +100\.0% +0\.0%' 1 || fail "no free percentages"
wait_for 'ZMS id=3 Weight=128 pmem=4096MB' 1 || fail "no ZMS row"

tm send-keys -t t L
wait_for ' Large \(Huge\) Page Stats ' 5 || fail "L did not show the huge page pad"
wait_for 'Used  Pages= +6 +60\.0%   Used Pages Peak=6' 1 || fail "no used pages row"

tm send-keys -t t V
wait_for ' Virtual-Memory ' 5 || fail "V did not show the virtual memory pad"
wait_for 'nr_dirty    = +79305 pgpgin      = +0 ' 5 || fail "no counters"
wait_for 'scan_direct +0 +0 +0' 1 || fail "no zone columns"

tm send-keys -t t p
wait_gone ' LPAR Stats ' 5 || fail "a second p did not remove the partition pad"
echo "ok"
