# A size change redraws cleanly at the new size, larger and smaller.
. "$(dirname "$0")/lib.sh"

# clean_frame <cols> <rows>: the border runs round exactly cols x rows and nothing of
# an older frame is left inside it.
clean_frame()
{
    screen | awk -v w="$1" -v h="$2" '
        { line[NR] = $0 }
        END {
            if (NR != h) exit 1
            if (line[h] !~ "^[m└][q─]+[j┘]$" || length(line[h]) != w) exit 1
            for (r = 2; r < h; r++)
                if (line[r] !~ "^[x│]" || line[r] !~ "[x│]$" || length(line[r]) != w) exit 1
            # Inside the frame only the banner rows and the line under it may be drawn.
            for (r = 20; r < h; r++)
                if (substr(line[r], 2, w - 2) ~ /[^ ]/) exit 1
        }'
}

wait_clean()
{
    local end=$((SECONDS + 8))
    while [ $SECONDS -lt $end ]; do
        clean_frame "$1" "$2" && return 0
        sleep 0.2
    done
    return 1
}

start_kelp 80 24
wait_for "$WELCOME" || fail "no welcome banner"
wait_clean 80 24 || fail "first frame is not 80x24"

tm resize-window -t t -x 100 -y 40
wait_clean 100 40 || fail "no clean redraw after growing to 100x40"
tm resize-window -t t -x 70 -y 30
wait_clean 70 30 || fail "no clean redraw after shrinking to 70x30"
wait_for "$WELCOME" 1 || fail "welcome banner lost in the redraw"
echo "ok"
