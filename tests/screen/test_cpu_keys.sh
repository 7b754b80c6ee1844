# Key c shows the CPU pad with one bar row per CPU of the four-CPU fixture and
# an Avg row; l shows the long-term chart with its axis.
. "$(dirname "$0")/lib.sh"
start_kelp 100 50
wait_for "$WELCOME" || fail "no welcome banner"

tm send-keys -t t c
wait_for ' CPU Utilisation ' 5 || fail "c did not show the CPU pad"
wait_for 'Avg +0\.0 +0\.0 +0\.0 +100\.0\|' 8 || fail "no Avg bar row"
rows=$(screen | grep -cE '^.  [1-4] +0\.0 +0\.0 +0\.0 +100\.0\|')
[ "$rows" -eq 4 ] || fail "expected 4 CPU rows, saw $rows"
screen | grep -qE '^.  5 ' && fail "a fifth CPU row"

tm send-keys -t t l
wait_for ' CPU \+-+\+' 5 || fail "l did not show the long-term chart"
wait_for '100%-\|' 1 || fail "no 100% label"
wait_for '  5%-\|' 1 || fail "no 5% label"
wait_for 'User-+System-+Wait' 1 || fail "no bottom axis"
echo "ok"
