# The Debian package as an administrator gets it: its name and fields, the
# files it carries, lintian's verdict, and the programs extracted from it.
# Usage: check_deb.sh <package build dir>   (run by make test-package)
pkg_build=$1
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
. "$here/../install/lib.sh"

version=$(source_version "$src")
arch=$(dpkg --print-architecture)
deb=$pkg_build/kelp_${version}_${arch}.deb
check "package file $deb" [ -f "$deb" ]
[ -f "$deb" ] || { finish; exit; }

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is kelp" [ "$(field Package)" = kelp ]
check "Version is $version" [ "$(field Version)" = "$version" ]
check "Architecture is $arch" [ "$(field Architecture)" = "$arch" ]
check "Maintainer is set" grep -qE '^.+ <[^@ ]+@[^@ ]+>$' <<<"$(field Maintainer)"
depends=$(field Depends)
check "Depends found from the shared libraries: $depends" grep -q 'libc6' <<<"$depends"
check "Depends has the curses library: $depends" grep -qE 'libncurses|libtinfo' <<<"$depends"
check "a short and a long description" [ "$(field Description | wc -l)" -gt 3 ]

contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $NF }')
files=$(awk '{ print $3 }' <<<"$contents")
for f in ./usr/bin/kelp ./usr/share/man/man1/kelp.1.gz ./usr/share/doc/kelp/copyright \
    ./usr/share/doc/kelp/changelog.gz ./usr/share/doc/kelp/README.md \
    ./usr/lib/systemd/system/kelp.service ./usr/lib/systemd/system/kelp.timer \
    ./usr/lib/systemd/system/kelp-rotate.service ./usr/lib/kelp/kelp-daily ./etc/default/kelp; do
    check "the package carries $f" grep -qxF -- "$f" <<<"$files"
done
if find "$pkg_build" -name kelp-report -type f -perm -0100 | grep -q .; then
    check "the package carries kelp-report" grep -qxF ./usr/bin/kelp-report <<<"$files"
    check "the package carries kelp-report.1.gz" grep -qxF ./usr/share/man/man1/kelp-report.1.gz <<<"$files"
fi
check "every file belongs to root" [ -z "$(awk '$2 != "root/root"' <<<"$contents")" ]
check "nothing is writable by everyone" [ -z "$(awk 'substr($1, 9, 1) == "w" && substr($1, 1, 1) != "l"' <<<"$contents")" ]
check "the units are installed, not enabled" [ -z "$(grep -E '\.wants/|^\./etc/systemd' <<<"$files")" ]

dpkg-deb -e "$deb" "$scratch/control"
check "/etc/default/kelp is a conffile" grep -qxF /etc/default/kelp "$scratch/control/conffiles"

if command -v lintian >/dev/null; then
    out=$(lintian --allow-root "$deb" 2>&1)
    errors=$(grep '^E:' <<<"$out")
    check "lintian reports no error: $errors" [ -z "$errors" ]
else
    fail "lintian not installed (Debian package lintian; scripts/setup.sh installs it)"
fi

# The programs as extracted from the package.
x=$scratch/x
dpkg-deb -x "$deb" "$x"
check "the extracted kelp -V runs" [ "$("$x/usr/bin/kelp" -V)" = "kelp verion $version" ]
rec=$scratch/rec.kelp
KELPDEBUG=1 KELP_ROOT=$src/tests/fixtures/basic KELP_CAPTURE_SHELL=$src/tests/fixtures/capture/sh "$x/usr/bin/kelp" -F "$rec" -s 1 -c 1 >/dev/null 2>&1
check "the extracted kelp records a snapshot" grep -q '^CPU_ALL,T0001,' "$rec"
check "the extracted page renders" sh -c "zcat '$x/usr/share/man/man1/kelp.1.gz' | groff -man -ww -z"
check "the extracted units name the packaged programs" \
    grep -qx 'ExecStart=/usr/lib/kelp/kelp-daily /usr/bin/kelp' "$x/usr/lib/systemd/system/kelp.service"

finish
