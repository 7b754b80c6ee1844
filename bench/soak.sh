#!/usr/bin/env bash
# Long-run soak: kelp at -s 0 with every section on and top processes, for
# SNAPSHOTS snapshots (default a million: a year of one-minute samples),
# sampling its resident memory, open descriptors, children and file size.
#   bench/soak.sh [SNAPSHOTS] [KELP] [OUTDIR]
set -u
n=${1:-1000000}
kelp=${2:-build/kelp}
out=${3:-$(mktemp -d /tmp/kelp-soak.XXXXXX)}
mkdir -p "$out"
rec=$out/soak.kelp
log=$out/samples.csv
every=${SOAK_EVERY:-5}

pid=$("$kelp" -p -F "$rec" -s 0 -c "$n" -N -t | tr -dc '0-9\n' | grep . | tail -n 1)
[ -n "$pid" ] && [ -d "/proc/$pid" ] || { echo "soak: kelp did not start" >&2; exit 1; }
echo "seconds,rss_kb,fds,children,zombies,file_bytes,snapshots" > "$log"
start=$SECONDS
while [ -d "/proc/$pid" ] && [ "$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" != Z ]; do
    rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status 2>/dev/null)
    fds=$(ls /proc/$pid/fd 2>/dev/null | wc -l)
    kids=0 zomb=0
    for s in /proc/[0-9]*/stat; do
        read -r line < "$s" 2>/dev/null || continue
        rest=${line##*) }
        set -- $rest
        if [ "$2" = "$pid" ]; then
            kids=$((kids + 1))
            [ "$1" = Z ] && zomb=$((zomb + 1))
        fi
    done
    size=$(stat -c %s "$rec" 2>/dev/null || echo 0)
    snaps=$(tail -c 200000 "$rec" 2>/dev/null | grep -a '^ZZZZ,' | tail -n 1 | cut -d, -f2 | tr -dc 0-9)
    echo "$((SECONDS - start)),${rss:-0},$fds,$kids,$zomb,$size,${snaps:-0}" >> "$log"
    sleep "$every"
done

# Growth after warm-up: the first tenth of the samples is start-up.
awk -F, 'NR > 1 { r[NR] = $2; f[NR] = $3; if ($4 > mk) mk = $4; if ($5 > mz) mz = $5; last = NR }
    END {
        w = 2 + int((last - 1) / 10); if (w > last) w = last
        rmin = rmax = r[w]; fmin = fmax = f[w]
        for (i = w; i <= last; i++) {
            if (r[i] < rmin) rmin = r[i]; if (r[i] > rmax) rmax = r[i]
            if (f[i] < fmin) fmin = f[i]; if (f[i] > fmax) fmax = f[i]
        }
        printf "samples %d; after warm-up: rss %d..%d KB (growth %d KB), fds %d..%d, children max %d, zombies max %d\n",
            last - 1, rmin, rmax, rmax - rmin, fmin, fmax, mk, mz
    }' "$log"

# The recording: every line ended, one ZZZZ per snapshot, none torn.
zz=$(grep -ac '^ZZZZ,' "$rec")
tail -c 1 "$rec" | od -An -c | grep -q '\\n' && ended=yes || ended=no
torn=$(grep -avc '^[A-Za-z_][A-Za-z0-9_ -]*,' "$rec")
echo "recording: $(stat -c %s "$rec") bytes, $zz ZZZZ lines of $n, ends with a line feed: $ended, lines without a tag: $torn"
echo "samples in $log"
