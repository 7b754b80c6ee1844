# Keys o, d, D and g on the disk fixture machine: the busy map, the disk graph,
# the disk statistics and the disk group pad.
. "$(dirname "$0")/lib.sh"
tm new-session -d -s t -x 110 -y 60 \
    "env -u KELP KELP_ROOT='$FIXTURES/disks' TERM=xterm-256color '$KELP_BIN' -g '$FIXTURES/disks/groups'" \; \
    set -g remain-on-exit on
wait_for "$WELCOME" || fail "no welcome banner"

tm send-keys -t t o
wait_for ' Disk %Busy Map ' 5 || fail "o did not show the busy map"
wait_for 'Disks=5    ' 5 || fail "no disk count on the map"
wait_for 'disk 0 to 63 _____ ' 5 || fail "no map characters for the five disks"

tm send-keys -t t d
wait_for ' Disk I/O .*/proc/diskstats' 5 || fail "d did not show the disk pad"
wait_for 'DiskName Busy  Read WriteKB\|0          \|25' 5 || fail "no graph heading"
wait_for 'dm-0       0%    0\.0    0\.0\|' 5 || fail "no graph row for dm-0"
wait_for 'Totals Read-MB/s=0\.0' 5 || fail "no totals row"

tm send-keys -t t D
wait_for 'DiskName Busy    Read    Write       Xfers' 5 || fail "D did not switch to statistics"
wait_for 'sdb        0%      0\.0      0\.0KB/s    0\.0   0\.0KB    0%       0\.0KB/s   1' 5 \
    || fail "no statistics row for sdb"

tm send-keys -t t g
wait_for ' Disk-Group-I/O ' 5 || fail "g did not show the group pad"
wait_for 'system +2   0\.0%' 5 || fail "no row for the group system"
wait_for 'Groups= 4 TOTALS   7   0\.0%' 5 || fail "no TOTALS row"

tm send-keys -t t D
wait_gone 'DiskName Busy    Read' 5 || fail "D again did not hide the statistics"
echo "ok"
