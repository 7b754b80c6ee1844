# Interactive mode where no screen can be drawn: standard output redirected to
# a file, and a terminal that cannot address the cursor (TERM=dumb). One line
# says so, no escape codes are written, and the status is 1, without a key.
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
start_shell 220 30
wait_for '^\$' 5 || fail "no shell prompt"

message='the interactive screen needs a terminal that can move the cursor (-f or -F record without a screen)'

tm send-keys -t t -l "KELP_ROOT='$FIXTURES/basic' '$KELP_BIN' > '$work/out' 2> '$work/err'; echo \"rc=\$?\""
tm send-keys -t t Enter
wait_for '^rc=' 10 || fail "kelp with its output in a file did not end by itself"
wait_for '^rc=1$' 1 || fail "status with the output in a file is not 1"
[ -s "$work/out" ] && fail "something was written to the file: $(od -c "$work/out" | head -5)"
[ "$(cat "$work/err")" = "kelp: standard output is not a terminal; $message" ] ||
    fail "message with the output in a file: $(cat "$work/err")"

# Standard input and output are the terminal; only TERM says it cannot be drawn on.
tm send-keys -t t "clear" Enter
tm send-keys -t t -l "TERM=dumb KELP_ROOT='$FIXTURES/basic' '$KELP_BIN'; echo \"rc=\$?\""
tm send-keys -t t Enter
wait_for '^rc=' 10 || fail "kelp on a dumb terminal did not end by itself"
wait_for '^rc=1$' 1 || fail "status on a dumb terminal is not 1"
screen | grep -qF "kelp: TERM=dumb names a terminal without cursor addressing; $message" ||
    fail "no message on a dumb terminal"
echo "ok"
