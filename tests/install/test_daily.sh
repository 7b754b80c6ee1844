# The daily recording as the service runs it: the installed kelp-daily with the
# environment of the installed kelp.service, stopped with the unit's stop signal.
# Usage: test_daily.sh <source dir> <build dir> <prefix> <sysconfdir> <fixtures>
src=$1
build=$2
prefix=$3
sysconfdir=$4
fixtures=$5
. "$(dirname "$0")/lib.sh"

dest=$scratch/dest
DESTDIR=$dest cmake --install "$build" >/dev/null || { fail "cmake --install"; finish; exit; }
root=$dest$prefix
unit=$root/lib/systemd/system/kelp.service
daily=$root/lib/kelp/kelp-daily

# What the service manager gives the script: the unit's Environment= lines,
# the settings file, and the unit's stop signal.
unit_env=$(sed -n 's/^Environment=//p' "$unit")
stop_signal=$(sed -n 's/^KillSignal=SIG//p' "$unit")
check "kelp.service names a stop signal" [ -n "$stop_signal" ]
settings=$dest$sysconfdir/default/kelp
host=$(uname -n | cut -d. -f1)

# A kelp that went to the background after all (a unit that lost KELPDEBUG)
# would record until midnight: end every process of this test's own binary.
stop_strays()
{
    local d
    for d in /proc/[0-9]*; do
        [ "$(readlink "$d/exe" 2>/dev/null)" = "$root/bin/kelp" ] && kill -KILL "${d#/proc/}" 2>/dev/null
    done
}
trap 'stop_strays; rm -rf "$scratch"' EXIT

# run_daily <name> <env...>: starts kelp-daily in the background with the unit's
# environment, the settings file and the given overrides; sets $pid and $log.
run_daily()
{
    log=$scratch/$1.log
    shift
    (
        set -a
        . "$settings"
        set +a
        # shellcheck disable=SC2086
        exec env $unit_env KELP_ROOT="$fixtures/basic" KELP_CAPTURE_SHELL="$fixtures/capture/sh" "$@" "$daily" "$root/bin/kelp"
    ) </dev/null >"$log" 2>&1 &
    pid=$!
}

# wait_exit <seconds>: waits for $pid; sets $rc (124 when it is still running).
wait_exit()
{
    local end=$((SECONDS + $1)) late=0
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        late=1
        kill -KILL "$pid"
    fi
    wait "$pid"
    rc=$?
    [ $late = 0 ] || rc=124
}

# wait_for_file <glob> <text> <seconds>: a file matching glob that holds text.
wait_for_file()
{
    local end=$((SECONDS + $3)) f
    while [ $SECONDS -lt $end ]; do
        for f in $1; do
            [ -f "$f" ] && grep -q "$2" "$f" && return 0
        done
        sleep 0.2
    done
    return 1
}

# --- a day's recording, stopped like systemctl stop does ---
rec=$scratch/log/kelp
mkdir -p "$scratch/log"
chmod 0755 "$scratch/log"
now=$(date +%s)
midnight=$(date -d 'tomorrow 00:00' +%s)
run_daily day KELP_DIR="$rec" KELP_INTERVAL=1
check "first snapshot written" wait_for_file "$rec/${host}_*.kelp" '^ZZZZ,T0001' 30
check "kelp stays in the foreground" kill -0 "$pid"
kill -s "$stop_signal" "$pid"
wait_exit 20
check "stopped cleanly with SIG$stop_signal (status $rc)" [ "$rc" -eq 0 ]
files=$(cd "$rec" && ls)
check "one recording with the usual name: $files" grep -qxE "${host}_[0-9]{6}_[0-9]{4}\.kelp" <<<"$files"
f=$rec/$files
check "the recording directory is made 0755" [ "$(stat -c %a "$rec")" = 755 ]
check "the recording is 0644" [ "$(stat -c %a "$f")" = 644 ]
check "the interval is KELP_INTERVAL" grep -qx 'AAA,interval,1' "$f"
snaps=$(sed -n 's/^AAA,snapshots,//p' "$f")
want=$((midnight - now + 1))
check "the count runs to just after midnight ($snaps for about $want)" \
    [ "${snaps:-0}" -ge $((want - 5)) -a "${snaps:-0}" -le "$want" ]
check "the snapshot after the stop completed" grep -q '^CPU_ALL,T0001,' "$f"

# --- old recordings go, recent ones and other files stay ---
for keep in 28 0; do
    dir=$scratch/keep$keep
    mkdir -p "$dir"
    touch -d '29 days ago' "$dir/old.kelp" "$dir/notes.txt"
    touch -d '27 days ago' "$dir/recent.kelp"
    run_daily keep$keep KELP_DIR="$dir" KELP_INTERVAL=1 KELP_KEEP_DAYS=$keep
    wait_for_file "$dir/${host}_*.kelp" '^AAA' 30
    kill -s "$stop_signal" "$pid"
    wait_exit 20
    left=$(cd "$dir" && ls old.kelp recent.kelp notes.txt 2>/dev/null | tr '\n' ' ')
    if [ $keep = 0 ]; then expect="notes.txt old.kelp recent.kelp "; else expect="notes.txt recent.kelp "; fi
    check "KELP_KEEP_DAYS=$keep leaves: $left" [ "$left" = "$expect" ]
done

# --- failures end the service with a status and a message, not a loop ---
touch "$scratch/plain-file"
mkdir -p "$scratch/open"
chmod 1777 "$scratch/open"
mkdir -p "$scratch/fine"
chmod 0755 "$scratch/fine"
while IFS='|' read -r name want_rc want_msg env; do
    # shellcheck disable=SC2086
    run_daily "$name" $env
    wait_exit 30
    check "$name: status $rc, want $want_rc" [ "$rc" = "$want_rc" ]
    check "$name: message '$want_msg' in: $(cat "$log")" grep -q -- "$want_msg" "$log"
done <<EOC
bad-keep|1|KELP_KEEP_DAYS must be a whole number|KELP_DIR=$scratch/fine KELP_KEEP_DAYS=4w
bad-interval|1|KELP_INTERVAL must be a whole number|KELP_DIR=$scratch/fine KELP_INTERVAL=0
no-directory|1|cannot create the recording directory|KELP_DIR=$scratch/plain-file/kelp
world-writable|1|writable by everyone|KELP_DIR=$scratch/open
unwritable-recording|42|failed to open output file|KELP_DIR=$scratch/fine KELP_OPTIONS=-F$scratch/plain-file/x.kelp
EOC
check "nothing recorded in a directory writable by everyone" [ -z "$(ls "$scratch/open")" ]

finish
