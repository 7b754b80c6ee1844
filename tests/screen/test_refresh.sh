# + doubles the interval: the header's measured Refresh= goes from 2 to 4 seconds.
. "$(dirname "$0")/lib.sh"
start_kelp 100 40
wait_for 'Refresh= 2secs' 8 || fail "Refresh= never showed 2 secs"
tm send-keys -t t +
# The key redraws at once (a short interval), then one 4-second interval follows.
wait_for 'Refresh= 4secs' 10 || fail "Refresh= did not reach 4 secs within two intervals"
echo "ok"
