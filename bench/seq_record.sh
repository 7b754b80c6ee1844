#!/usr/bin/env bash
# Records a fixture sequence (from bench/seq_capture.py) with every section on
# and top processes, on a fixed clock, so two builds can be compared byte for
# byte: every output value must stay the same across a change that is only
# about speed.
#   bench/seq_record.sh SEQDIR KELP OUTFILE [SNAPSHOTS] [extra kelp options]
# The capture lines (BBBP) come from commands run on the live machine and are
# left out of OUTFILE.
set -eu
seq=${1:?usage: seq_record.sh SEQDIR KELP OUTFILE [SNAPSHOTS] [options]}
kelp=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
n=${4:-12}
shift 4 2>/dev/null || shift $#
here=$(cd "$(dirname "$0")" && pwd)
lib=${XDG_CACHE_HOME:-$HOME/.cache}/kelp-bench/seqclock.so
mkdir -p "$(dirname "$lib")"
if ! [ "$lib" -nt "$here/seqclock.c" ]; then
    gcc -O2 -Wall -shared -fPIC -o "$lib" "$here/seqclock.c" -ldl
fi
seq=$(cd "$seq" && pwd)
dirs=$(ls -d "$seq"/s[0-9]* | sort -V | paste -sd: -)
first=${dirs%%:*}
ln -sfn "$first" "$seq/root"
work=$(mktemp -d /tmp/kelp-seq.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A fixed name for kelp and its file: the command line is part of the header.
cp "$kelp" "$work/kelp"
(cd "$work" && TZ=UTC KELPDEBUG=1 KELPBUG1=1 KELP_ROOT="$seq/root" SEQ_LINK="$seq/root" \
    SEQ_DIRS="$dirs" SEQ_START=1800000000 LD_PRELOAD="$lib" \
    ./kelp -F seq.kelp -s 1 -c "$n" -N -t "$@" >/dev/null 2>&1 </dev/null)
grep -av '^BBBP,' "$work/seq.kelp" > "$out"
ln -sfn "$first" "$seq/root"
echo "$out: $(wc -l < "$out") lines, $(grep -c '^ZZZZ,' "$out") snapshots"
