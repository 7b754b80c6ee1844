#!/usr/bin/env python3
"""Copies this machine's kernel files N times, a second apart, into
OUTDIR/s1 ... OUTDIR/sN: a fixture sequence for bench/seq_record.sh.

    bench/seq_capture.py OUTDIR [N] [MAXPROCS]

Each copy has the system files every section reads, the stat, statm, status,
cmdline and io files of up to MAXPROCS processes (default all), a fixed mount
table of file systems whose usage does not move, and a shared-processor
partition file whose counters move on as between the two test fixtures.
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "..", "tests", "fixtures")
SYSTEM = ["cpuinfo", "stat", "version", "meminfo", "uptime", "loadavg", "vmstat",
          "diskstats", "partitions", "net/dev", "net/snmp", "net/netstat",
          "net/rpc/nfs", "net/rpc/nfsd", "mounts", "swaps"]
PERPID = ["stat", "statm", "status", "cmdline", "io"]
LPAR = [os.path.join(FIX, "lpar_shared", "proc", "ppc64", "lparcfg"),
        os.path.join(FIX, "lpar_shared_next", "proc", "ppc64", "lparcfg")]
MTAB = ("proc /proc proc rw,relatime 0 0\n"
        "sysfs /sys sysfs rw,relatime 0 0\n"
        "devtmpfs /dev devtmpfs rw,relatime,mode=755 0 0\n"
        "tmpfs /sys/fs/cgroup tmpfs rw,relatime,mode=755 0 0\n")


def copy(src, dst):
    try:
        with open(src, "rb") as f:
            data = f.read()
    except OSError:
        return False
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    with open(dst, "wb") as f:
        f.write(data)
    return True


NFS = {"nfs": os.path.join(FIX, "nfs", "client-current"),
       "nfsd": os.path.join(FIX, "nfs", "server-current")}


def nfs_text(name, step):
    """For machines without NFS: the test fixture's file with the counts of
    its proc lines moved on by step times their position."""
    src = NFS.get(name)
    if not src or not os.path.isfile(src):
        return None
    out = []
    for line in open(src).read().splitlines():
        w = line.split()
        if w and w[0].startswith("proc"):
            w = w[:2] + [str(int(v) + step * (j + 1)) if v.isdigit() else v
                         for j, v in enumerate(w[2:])]
        out.append(" ".join(w))
    return "\n".join(out) + "\n"


def lparcfg(step):
    """The first fixture with every counter that differs in the second moved
    on by `step` times the difference."""
    base = open(LPAR[0]).read().splitlines()
    nxt = dict(l.split("=", 1) for l in open(LPAR[1]).read().splitlines() if "=" in l)
    out = []
    for line in base:
        key, eq, val = line.partition("=")
        if eq and key in nxt and nxt[key] != val and val.isdigit() and nxt[key].isdigit():
            val = str(int(val) + step * (int(nxt[key]) - int(val)))
        out.append(key + eq + val)
    return "\n".join(out) + "\n"


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    maxprocs = int(sys.argv[3]) if len(sys.argv) > 3 else 1 << 30
    shutil.rmtree(out, ignore_errors=True)
    for k in range(1, n + 1):
        root = os.path.join(out, "s%d" % k)
        proc = os.path.join(root, "proc")
        for name in SYSTEM:
            if not copy("/proc/" + name, os.path.join(proc, name)) and name.startswith("net/rpc/"):
                text = nfs_text(name[8:], k - 1)
                if text:
                    os.makedirs(os.path.dirname(os.path.join(proc, name)), exist_ok=True)
                    with open(os.path.join(proc, name), "w") as f:
                        f.write(text)
        # The partition's physical CPU needs the timebase of a ppc64 cpuinfo.
        with open(os.path.join(proc, "cpuinfo")) as f:
            cpuinfo = f.read()
        if "timebase" not in cpuinfo:
            with open(os.path.join(proc, "cpuinfo"), "w") as f:
                f.write("timebase\t: 512000000\n" + cpuinfo)
        os.makedirs(os.path.join(proc, "ppc64"), exist_ok=True)
        with open(os.path.join(proc, "ppc64", "lparcfg"), "w") as f:
            f.write(lparcfg(k - 1))
        os.makedirs(os.path.join(root, "etc"), exist_ok=True)
        with open(os.path.join(root, "etc", "mtab"), "w") as f:
            f.write(MTAB)
        pids = sorted((int(e) for e in os.listdir("/proc") if e.isdigit()))[:maxprocs]
        for pid in pids:
            for name in PERPID:
                copy("/proc/%d/%s" % (pid, name), os.path.join(proc, str(pid), name))
        if k < n:
            time.sleep(1)
    print(out)


main()
