#!/usr/bin/env bash
# Builds a KELP_ROOT that is this machine's /proc without the process
# directories (so a whole-section recording costs what it would on a quiet
# partition), plus a shared-processor partition file where the machine has none.
#   bench/live_root.sh DIR [LPARCFG]
# With PROCS=N set, links to the N lowest-numbered (mostly the oldest) process
# directories are added, so the top processes have live processes to rank (one
# that ends leaves a link to nothing, as a process that vanishes between the
# listing and the reading does).
set -eu
dir=${1:?usage: live_root.sh DIR [LPARCFG]}
here=$(cd "$(dirname "$0")/.." && pwd)
lpar=${2:-}
if [ -z "$lpar" ]; then
    lpar=$(grep -rl '^shared_processor_mode=1' "$here/tests/fixtures" 2>/dev/null | grep '/proc/ppc64/lparcfg$' | head -n 1 || true)
fi
rm -rf "$dir"
mkdir -p "$dir/proc" "$dir/etc"
for e in /proc/*; do
    n=${e##*/}
    case $n in [0-9]*|self|thread-self) continue ;; esac
    ln -s "$e" "$dir/proc/$n"
done
ln -s /etc/mtab "$dir/etc/mtab"
# Without NFS the test fixtures' statistics files stand in, so the NFS lines
# are written too.
if ! [ -e /proc/net/rpc/nfs ] && [ -e "$here/tests/fixtures/nfs/client-current" ]; then
    rm -f "$dir/proc/net"
    mkdir -p "$dir/proc/net/rpc"
    for e in /proc/net/*; do
        [ "${e##*/}" = rpc ] || ln -s "$e" "$dir/proc/net/${e##*/}"
    done
    cp "$here/tests/fixtures/nfs/client-current" "$dir/proc/net/rpc/nfs"
    cp "$here/tests/fixtures/nfs/server-current" "$dir/proc/net/rpc/nfsd"
fi
if [ "${PROCS:-0}" -gt 0 ]; then
    for pid in $(ls /proc | grep '^[0-9]' | sort -n | head -n "$PROCS"); do
        ln -s "/proc/$pid" "$dir/proc/$pid"
    done
fi
if [ -e /proc/ppc64/lparcfg ]; then
    :
elif [ -n "$lpar" ]; then
    rm -f "$dir/proc/ppc64"
    mkdir -p "$dir/proc/ppc64"
    cp "$lpar" "$dir/proc/ppc64/lparcfg"
fi
echo "$dir"
