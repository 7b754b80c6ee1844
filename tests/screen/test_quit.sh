# q and Ctrl-C end kelp with status 0 and leave the shell's terminal usable.
. "$(dirname "$0")/lib.sh"
start_shell 100 40
wait_for '^\$' 5 || fail "no shell prompt"

for key in q C-c; do
    tm send-keys -t t "clear" Enter
    tm send-keys -t t -l "KELP_ROOT='$FIXTURES/basic' '$KELP_BIN'"
    tm send-keys -t t Enter
    wait_for "$WELCOME" || fail "kelp did not start ($key)"
    tm send-keys -t t "$key"
    wait_gone "$WELCOME" 5 || fail "$key did not end kelp"
    tm send-keys -t t -l 'echo "rc=$?"; stty -a | grep -qE "(^| )-(echo|icanon)( |;|$)" && echo tty=bad || echo tty=good'
    tm send-keys -t t Enter
    wait_for '^rc=' 5 || fail "no exit status after $key"
    wait_for '^rc=0$' 1 || fail "status after $key is not 0"
    wait_for '^tty=good$' 1 || fail "terminal left without echo or line mode after $key"
    screen | grep -qF 'echo "rc=$?"' || fail "typed text did not echo after $key"
done
echo "ok"
