# The top processes pad on the fixture processes: t shows it in mode 3 after the
# waiting message, 1 the basic rows, 4 the rows by size, 5 the I/O mode, 3 back, . the
# busy-only listing (empty: nothing in the fixture uses CPU), u the command
# lines, and t again hides it.
. "$(dirname "$0")/lib.sh"
tm new-session -d -s t -x 130 -y 40 \
    "env -u KELP KELP_ROOT='$FIXTURES/procs' TERM=xterm-256color '$KELP_BIN' -s 2 2>/dev/null" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

tm send-keys -t t t
wait_for 'Please wait - information being collected' 3 || fail "no waiting message"
wait_for ' Top Processes Procs=7 mode=3 \(1=Basic, 3=Perf 4=Size 5=I/O\)' 5 || fail "t: no pad in mode 3"
wait_for 'PID +%CPU +Size +Res +Res +Res +Res +Shared +Faults +Command' 5 || fail "no wide heading"
wait_for '^x +305 +0\.0 +32768 +24000 +400 +20000 +0 +4000 +0 +0 my app ' 5 || fail "no row for 305"
screen | grep -q '808' && fail "the old-kernel process was listed"

tm send-keys -t t 1
wait_for 'mode=1' 5 || fail "1: mode stays"
wait_for 'PID +PPID +Pgrp Nice Prior Status +proc-Flag Command' 5 || fail "no basic heading"
wait_for '^x +731 +2 +0 +-20 +0 +73 0x04208060 +\?\[2Jx ' 5 || fail "escape name not shown safely"
wait_for '^x +412 +1 +400 +19 +39 DiskSleep 0x00400040 +odd\) name ' 5 || fail "no row for 412"

tm send-keys -t t 4
wait_for 'mode=4' 5 || fail "4: mode stays"
wait_for 'Res +Res +Res +Res' 5 || fail "no size heading"
order=$(screen | awk '$1 == "x" && $2 ~ /^(305|1|210|623|412)$/ { printf " %s", $2 }')
[ "$order" = " 305 1 210 623 412" ] || fail "size order was '$order'"

tm send-keys -t t 5
wait_for 'mode=5' 5 || fail "5: mode stays"
tm send-keys -t t 3
wait_for 'mode=3' 5 || fail "3: mode stays"
wait_for '^x +305 +0\.0 +32768 ' 5 || fail "3: rows"
tm send-keys -t t 5
wait_for 'mode=5' 5 || fail "5 again"
tm send-keys -t t .
wait_gone '^x +305 ' 5 || fail ". did not hide the idle processes"
tm send-keys -t t .
wait_for 'mode=3' 5 || fail ". again: back to mode 3"
wait_for '^x +305 ' 5 || fail ". again: rows are back"

tm send-keys -t t u
wait_for 'PID +%CPU ResSize +Command' 5 || fail "u: no command-line heading"
wait_for '^x +305 +0\.0 +24000 ' 5 || fail "u: no row for 305"

tm send-keys -t t t
wait_gone ' Top Processes ' 5 || fail "t did not hide the pad"
echo "ok"
