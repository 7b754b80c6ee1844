# make install's rules: every file lands below DESTDIR where it belongs, the
# installed kelp runs, and an unwritable destination fails with the installer's
# message.
# Usage: test_install.sh <source dir> <build dir> <prefix> <sysconfdir> <has kelp-report: 0|1>
src=$1
build=$2
prefix=$3
sysconfdir=$4
has_report=$5
. "$(dirname "$0")/lib.sh"

dest=$scratch/dest
out=$(DESTDIR=$dest cmake --install "$build" 2>&1)
check "cmake --install into DESTDIR: $out" [ $? -eq 0 ]

root=$dest$prefix
expect_file()   # <path below DESTDIR> <mode>
{
    local mode
    mode=$(stat -c %a "$dest$1" 2>/dev/null)
    check "$1 installed with mode $2 (has ${mode:-nothing})" [ "$mode" = "$2" ]
}
expect_file "$prefix/bin/kelp" 755
expect_file "$prefix/share/man/man1/kelp.1.gz" 644
expect_file "$prefix/share/doc/kelp/README.md" 644
expect_file "$prefix/share/doc/kelp/copyright" 644
expect_file "$prefix/share/doc/kelp/changelog.gz" 644
expect_file "$prefix/lib/systemd/system/kelp.service" 644
expect_file "$prefix/lib/systemd/system/kelp.timer" 644
expect_file "$prefix/lib/systemd/system/kelp-rotate.service" 644
expect_file "$prefix/lib/kelp/kelp-daily" 755
expect_file "$sysconfdir/default/kelp" 644
if [ "$has_report" = 1 ]; then
    expect_file "$prefix/bin/kelp-report" 755
    expect_file "$prefix/share/man/man1/kelp-report.1.gz" 644
else
    check "no kelp-report page without the program" [ ! -e "$root/share/man/man1/kelp-report.1.gz" ]
fi

# Nothing else, and nothing anyone may write to.
extra=$(cd "$dest" && find . -type f | sed 's/^\.//' | grep -vE "^($prefix/(bin|share/man/man1|share/doc/kelp|lib/systemd/system|lib/kelp)/|$sysconfdir/default/kelp$)")
check "unexpected files installed: $extra" [ -z "$extra" ]
writable=$(find "$dest" -perm -0002 ! -type l)
check "world-writable files installed: $writable" [ -z "$writable" ]

version=$(source_version "$src")
check "the installed kelp -V runs" [ "$("$root/bin/kelp" -V)" = "kelp verion $version" ]
check "the installed page is a complete gzip file" gzip -t "$root/share/man/man1/kelp.1.gz"
check "the installed page renders" sh -c "zcat '$root/share/man/man1/kelp.1.gz' | groff -man -ww -z"

# The units start the programs of this prefix, not those of another one.
check "kelp.service runs this prefix's kelp" \
    grep -qx "ExecStart=$prefix/lib/kelp/kelp-daily $prefix/bin/kelp" "$root/lib/systemd/system/kelp.service"
check "kelp.service reads this prefix's settings" \
    grep -qx "EnvironmentFile=-$sysconfdir/default/kelp" "$root/lib/systemd/system/kelp.service"

# A destination that cannot be written: the installer's message and a failure.
touch "$scratch/plain-file"
out=$(DESTDIR=$scratch/plain-file/below cmake --install "$build" 2>&1)
rc=$?
check "install into an unwritable place fails (status $rc)" [ $rc -ne 0 ]
check "the failure names the place: $out" grep -q "plain-file/below" <<<"$out"

finish
