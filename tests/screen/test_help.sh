# The welcome banner shows at start; h shows the help pad instead, a second h removes it.
. "$(dirname "$0")/lib.sh"
start_kelp 100 40
wait_for "$WELCOME" || fail "no welcome banner"
wait_for '##  ##  ######  ##      #####' 1 || fail "no block letters"

tm send-keys -t t h
wait_for 'key  --- statistics which toggle on/off ---' 5 || fail "h did not show the help pad"
wait_for ' HELP ' 1 || fail "no HELP banner"
screen | grep -qF "$WELCOME" && fail "welcome banner still shown with the help pad"

tm send-keys -t t h
wait_gone 'statistics which toggle on/off' 5 || fail "a second h did not remove the help pad"
screen | grep -qF "$WELCOME" && fail "welcome banner came back"
echo "ok"
