# Shared by the tmux tests: a private tmux server with one session "t", and polling
# of what its pane shows.  Usage in a test: source this with <kelp> <fixtures>.
KELP_BIN=$1
FIXTURES=$2
SOCK=kelp-test-$$
tm() { tmux -L "$SOCK" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1' EXIT

screen() { tm capture-pane -p -t t; }

fail()
{
    echo "FAIL: $*"
    echo "--- pane:"
    screen
    exit 1
}

# wait_for <extended regex> [seconds]: succeeds once the pane shows a match.
wait_for()
{
    local end=$((SECONDS + ${2:-10}))
    while [ $SECONDS -lt $end ]; do
        screen | grep -qE -- "$1" && return 0
        sleep 0.2
    done
    return 1
}

# wait_gone <extended regex> [seconds]: succeeds once the pane no longer shows it.
wait_gone()
{
    local end=$((SECONDS + ${2:-10}))
    while [ $SECONDS -lt $end ]; do
        screen | grep -qE -- "$1" || return 0
        sleep 0.2
    done
    return 1
}

# start_kelp <cols> <rows>: kelp on the fixture machine, alone in the pane.
start_kelp()
{
    tm new-session -d -s t -x "$1" -y "$2" \
        "env -u KELP KELP_ROOT='$FIXTURES/basic' TERM=xterm-256color '$KELP_BIN'" \; \
        set -g remain-on-exit on
}

# start_shell <cols> <rows>: a plain shell (no line editing, so echo is the terminal's own).
start_shell()
{
    tm new-session -d -s t -x "$1" -y "$2" \
        "env -u KELP PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting" \; \
        set -g remain-on-exit on
}

WELCOME='Use these keys to toggle statistics on/off:'
