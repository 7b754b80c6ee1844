# systemd-analyze verify accepts the installed units.
# Usage: test_units.sh <source dir> <build dir> <prefix>
src=$1
build=$2
prefix=$3
. "$(dirname "$0")/lib.sh"

command -v systemd-analyze >/dev/null || skip "systemd-analyze not installed (Debian package systemd)"

dest=$scratch/dest
DESTDIR=$dest cmake --install "$build" >/dev/null || { fail "cmake --install"; finish; exit; }

# verify also checks that the commands and the manual page named in
# Documentation= exist: point the copies and man at the files below DESTDIR.
units=$scratch/units
mkdir -p "$units"
list=(kelp.service kelp.timer kelp-rotate.service)
# The follower's unit comes with kelp-report.
[ -e "$dest$prefix/lib/systemd/system/kelp-follow.service" ] && list+=(kelp-follow.service)
for u in "${list[@]}"; do
    sed "s#\($prefix/\(lib/kelp\|bin\)/\)#$dest\1#g" \
        "$dest$prefix/lib/systemd/system/$u" >"$units/$u"
done
export MANPATH=$dest$prefix/share/man
out=$(cd "$units" && systemd-analyze verify "${list[@]/#/./}" 2>&1)
rc=$?
# verify warns about settings it ignores yet still exits 0: no output is allowed.
check "systemd-analyze verify (status $rc): $out" [ $rc -eq 0 -a -z "$out" ]

# The check itself rejects a broken unit.
sed 's/^KillSignal=.*/KillSignal=SIGNOTONE/' "$units/kelp.service" >"$units/broken.service"
out=$(cd "$units" && systemd-analyze verify ./broken.service 2>&1)
check "a unit with a bad signal is caught" [ -n "$out" ]

finish
