#!/usr/bin/env bash
# Long-run soak: kelp at -s 0 with every section on and top processes, for
# SNAPSHOTS snapshots (default a million: a year of one-minute samples),
# sampling its resident memory, open descriptors, children and file size.
#   bench/soak.sh [SNAPSHOTS] [KELP] [OUTDIR]
# KELP_ROOT is passed on: a root from `PROCS=100 bench/live_root.sh DIR` gives
# the partition section a file on machines without one, and keeps the
# process count (and so the time a million snapshots take) in bounds.
# SOAK_EVERY is the sampling period in seconds (default 5); SOAK_OPTS adds
# options (a disk group file with -g, say).
set -u
n=${1:-1000000}
kelp=${2:-build/kelp}
out=${3:-$(mktemp -d /tmp/kelp-soak.XXXXXX)}
mkdir -p "$out"
rec=$out/soak.kelp
log=$out/samples.csv
every=${SOAK_EVERY:-5}

df -h "$out" | tail -n 1 | awk '{print "soak: " $4 " free where the recording goes"}'
pid=$("$kelp" -p -F "$rec" -s 0 -c "$n" -N -t ${SOAK_OPTS:-} | tr -dc '0-9\n' | grep . | tail -n 1)
[ -n "$pid" ] && [ -d "/proc/$pid" ] || { echo "soak: kelp did not start" >&2; exit 1; }
echo "soak: kelp $pid writing $rec"
# Under a root of linked process directories kelp also ranks itself: busy at
# -s 0, it gives TOP lines in every snapshot.
if [ -n "${KELP_ROOT:-}" ] && [ -d "$KELP_ROOT/proc" ] && ! [ -e "$KELP_ROOT/proc/$pid" ]; then
    ln -s "/proc/$pid" "$KELP_ROOT/proc/$pid"
fi

# Children from the kernel's list where it has one, else by a scan of /proc.
children() {
    local list=/proc/$pid/task/$pid/children
    if [ -r "$list" ]; then
        cat "$list"
        return
    fi
    local s line rest
    for s in /proc/[0-9]*/stat; do
        read -r line < "$s" 2>/dev/null || continue
        rest=${line##*) }
        set -- $rest
        [ "$2" = "$pid" ] && { s=${s#/proc/}; echo "${s%/stat}"; }
    done
}

echo "seconds,rss_kb,anon_kb,fds,children,zombies,file_bytes,snapshots,cpu_s" > "$log"
start=$SECONDS
tck=$(getconf CLK_TCK)
while [ -d "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    anon=$(awk '/^RssAnon/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    kids=0 zomb=0
    for c in $(children); do
        kids=$((kids + 1))
        st=$(sed 's/.*) //' "/proc/$c/stat" 2>/dev/null | cut -d' ' -f1)
        [ "$st" = Z ] && zomb=$((zomb + 1))
    done
    cpu=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk -v t="$tck" '{printf "%.1f", ($12 + $13) / t}')
    size=$(stat -c %s "$rec" 2>/dev/null || echo 0)
    snaps=$(tail -c 200000 "$rec" 2>/dev/null | grep -a '^ZZZZ,' | tail -n 1 | cut -d, -f2 | tr -dc 0-9 | sed 's/^0*//')
    echo "$((SECONDS - start)),${rss:-0},${anon:-0},$fds,$kids,$zomb,$size,${snaps:-0},${cpu:-0}" >> "$log"
    sleep "$every"
done
echo "soak: kelp ended after $((SECONDS - start)) s"

# Growth after warm-up: the first tenth of the samples is start-up.
awk -F, 'NR > 1 { r[NR] = $2; a[NR] = $3; f[NR] = $4; if ($5 > mk) mk = $5; if ($6 > mz) mz = $6
                  c[NR] = $9; s[NR] = $8; last = NR }
    END {
        w = 2 + int((last - 1) / 10); if (w > last) w = last
        rmin = rmax = r[w]; amin = amax = a[w]; fmin = fmax = f[w]
        for (i = w; i <= last; i++) {
            if (r[i] < rmin) rmin = r[i]; if (r[i] > rmax) rmax = r[i]
            if (a[i] < amin) amin = a[i]; if (a[i] > amax) amax = a[i]
            if (f[i] < fmin) fmin = f[i]; if (f[i] > fmax) fmax = f[i]
        }
        printf "samples %d; after warm-up (sample %d on): rss %d..%d KB (growth %d KB), own (anonymous) %d..%d KB, fds %d..%d, children max %d, zombies max %d\n",
            last - 1, w - 1, rmin, rmax, rmax - rmin, amin, amax, fmin, fmax, mk, mz
        if (s[last] > s[w] && c[last] > c[w])
            printf "CPU %.1f s for snapshots %d..%d: %.3f ms per snapshot\n", c[last] - c[w], s[w], s[last],
                (c[last] - c[w]) * 1000 / (s[last] - s[w])
    }' "$log"

# The recording: every line ended and tagged, one ZZZZ per snapshot numbered
# 1..n in order, and the last snapshot as complete as one in the middle.
zz=$(grep -ac '^ZZZZ,' "$rec")
tail -c 1 "$rec" | od -An -c | grep -q '\\n' && ended=yes || ended=no
torn=$(grep -avc '^[A-Za-z_][A-Za-z0-9_ -]*,' "$rec")
order=$(grep -a '^ZZZZ,' "$rec" | awk -F, '{ if ($2 != sprintf("T%04d", NR)) bad++ } END { print bad + 0 }')
kinds() {   # the line tags of snapshot $1, but TOP (which processes are busy varies)
    grep -a ",T$(printf %04d "$1")," "$rec" | cut -d, -f1 | grep -v '^TOP$' | sort -u | tr '\n' ' '
}
mid=$((zz / 2))
if [ "$zz" -gt 2 ] && [ "$(kinds "$mid")" = "$(kinds "$zz")" ]; then same=yes; else same=no; fi
errors=$(grep -ac '^ERROR,' "$rec")
echo "recording: $(stat -c %s "$rec") bytes, $zz ZZZZ lines of $n, out of order: $order," \
     "ends with a line feed: $ended, lines without a tag: $torn, ERROR lines: $errors," \
     "last snapshot has the line kinds of the middle one: $same"
echo "samples in $log"
