# Texts from outside in a UTF-8 terminal: release lines and a process name in
# UTF-8 shown as written, a carriage return and tabs in release lines kept on
# their rows, and the parse messages of the fixture's odd processes (an old
# kernel's stat line, a short statm) on the bottom row only, never in the rows
# of the sections.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8   # the tmux clients read and print UTF-8
work=$(mktemp -d)
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

# The release files as a distribution might write them; cat is found through
# the search path by the shell kelp runs its release command with.
mkdir "$work/bin"
cat > "$work/bin/cat" <<'EOF'
#!/bin/sh
case "$*" in
*/etc/*ease*) printf 'Linux Mint 21.1 \342\200\234Vera\342\200\235\nNAME=x\rPRETTY\nID\tmint\t\tlike\n' ;;
*) exec /bin/cat "$@" ;;
esac
EOF
chmod +x "$work/bin/cat"
cp -a "$FIXTURES/procs" "$work/root"
mkdir "$work/root/proc/1234"
printf '1234 (Vera \342\200\234x\342\200\235) S 1 1234 1234 0 -1 4194304 10 0 0 0 0 0 0 0 20 0 1 0 4321 8388608 1200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n' \
    > "$work/root/proc/1234/stat"
echo '2048 1200 800 250 0 400 0' > "$work/root/proc/1234/statm"

rows=60
tm new-session -d -s t -x 130 -y $rows \
    "env LANG=C.UTF-8 LC_ALL= PATH='$work/bin:$PATH' KELP=rt KELP_ROOT='$work/root' TERM=xterm-256color '$KELP_BIN' -s 1" \; \
    set -g remain-on-exit on

wait_for ' Linux and Processor Details ' 10 || fail "no machine details pad"
has() { screen | grep -qF -- "$1" || fail "missing: $1"; }
has "/etc/*ease[1]: Linux Mint 21.1 “Vera”"
has '/etc/*ease[2]: NAME=x?PRETTY'
has '/etc/*ease[3]: ID mint  like'
# Each release row is one screen row wide, closed by the right border.
width=$(screen | sed -n 2p | wc -m)
border=$(screen | sed -n 2p | sed 's/.*\(.\)$/\1/')
for label in 'ease\[1\]' 'ease\[2\]' 'ease\[3\]'; do
    line=$(screen | grep -- "$label")
    [ "$(printf '%s\n' "$line" | wc -m)" = "$width" ] || fail "row $label is not one row wide: $line"
    [ "${line: -1}" = "$border" ] || fail "row $label lost its border: $line"
done

wait_for ' Top Processes Procs=' 10 || fail "no top processes pad"
wait_for '1234 .* Vera “x”' 10 || fail "the UTF-8 process name is not shown as written"

# The odd processes give a message every interval: only the bottom row shows it.
wait_for 'sscanf wanted' 10 || fail "no message row"
body=$(screen | head -n $((rows - 1)))
grep -q 'sscanf' <<<"$body" && fail "a message was written into the rows of the sections"
screen | tail -n 1 | grep -q 'sscanf wanted' || fail "the message is not on the bottom row"
echo "ok"
