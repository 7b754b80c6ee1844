#!/usr/bin/env python3
"""A KELP_ROOT tree of a busy 64-CPU shared-processor partition with 500 disks
and 600 processes, kept moving so kelp records what it would on such a box.

  gen_root.py DIR [WATCH]

Builds DIR (proc/..., etc/mtab) and prints "ready". With WATCH (the recording
kelp writes) it then advances every counter by one second of activity shortly
after each time WATCH grows, i.e. between kelp's snapshots at one a second, so
no read of kelp meets a file half rewritten; it runs until SIGTERM. Files are rewritten in
place (kelp keeps some open and rewinds them), only ever growing or keeping
their length before the end is cut to fit."""
import os, random, shutil, signal, sys, time

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "tests", "fixtures")
root = sys.argv[1]
watch = sys.argv[2] if len(sys.argv) > 2 else None
CPUS, DISKS, PROCS, HZ = 64, 500, 600, 100
rnd = random.Random(64500)
proc = os.path.join(root, "proc")


def put(path, text):
    """Rewrites path in place: held-open handles see the new text."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    data = text.encode()
    os.pwrite(fd, data, 0)
    os.ftruncate(fd, len(data))
    os.close(fd)


def disk_names(n):
    names, i = [], 0
    while len(names) < n:
        s, k = "", i
        while True:
            s = chr(97 + k % 26) + s
            k = k // 26 - 1
            if k < 0:
                break
        names.append("sd" + s)
        i += 1
    return names


# ---- state, advanced one second per tick ----
tick = 0
uptime = [93784.50, 93784.50 * CPUS * 0.6]
cpus = [[rnd.randint(10**6, 10**7) for _ in range(10)] for _ in range(CPUS)]
for c in cpus:
    c[8] = c[9] = 0   # guest, guest_nice
intr = [rnd.randint(0, 10**8) for _ in range(64)]
ctxt, forks = 987654321, 4321000
disks = [[rnd.randint(10**5, 10**7) for _ in range(17)] for _ in range(DISKS)]
for d in disks:
    d[8] = 0          # in flight
nets = {n: [rnd.randint(10**6, 10**10) for _ in range(16)] for n in ("lo", "eth0", "eth1", "eth2", "eth3")}
lpar = {"purr": 10**12, "pool_idle_time": 2 * 10**12, "dispatches": 123456789,
        "dispatch_dispersions": 1234567, "cmo_faults": 5000, "cmo_fault_time_usec": 2000000}
next_pid = 20000
procs = {}   # pid -> dict


def new_proc(pid, parent=1):
    busy = rnd.random()
    procs[pid] = {"comm": rnd.choice(["dbserver", "java", "appserver", "httpd", "sshd", "kworker/%d:1" % rnd.randint(0, 63),
                                      "rsyslogd", "postgres", "python3", "nfsd", "(sd-pam)", "bash"]),
                  "state": "S", "ppid": parent, "utime": rnd.randint(0, 10**6), "stime": rnd.randint(0, 10**5),
                  "minflt": rnd.randint(0, 10**7), "majflt": rnd.randint(0, 10**4),
                  "threads": rnd.choice([1, 1, 1, 4, 16, 64]), "vsize": rnd.randint(10**7, 10**10) // 4096 * 4096,
                  "rss": rnd.randint(100, 10**6), "start": rnd.randint(100, 9000000),
                  "cpu": rnd.randint(1, 4) if busy < 0.8 else rnd.randint(5, 60), "blkio": 0}


for i in range(PROCS):
    new_proc(1 if i == 0 else 1000 + i * 7)

cpuinfo = "".join("processor\t: %d\ncpu\t\t: POWER9 (architected), altivec supported\nclock\t\t: 2750.000000MHz\n"
                  "revision\t: 2.2 (pvr 004e 0202)\n\n" % c for c in range(CPUS))
cpuinfo += "timebase\t: 512000000\nplatform\t: pSeries\nmodel\t\t: Corvane,9009-42A\nmachine\t\t: CHRP Corvane,9009-42A\n"

with open(os.path.join(fixtures, "lpar_shared", "proc", "ppc64", "lparcfg")) as f:
    lpar_text = f.read()
# The fixture's partition, grown to 16 virtual processors (64 logical CPUs) in a 32-core pool.
for k, v in {"partition_active_processors": 16, "partition_potential_processors": 32,
             "partition_entitled_capacity": 800, "partition_max_entitled_capacity": 1600,
             "system_active_processors": 32, "system_potential_processors": 32,
             "pool_num_procs": 32, "pool_capacity": 3200, "DesEntCap": 800, "DesProcs": 16}.items():
    lpar_text = "".join(("%s=%d\n" % (k, v)) if l.startswith(k + "=") else l + "\n"
                        for l in lpar_text.rstrip("\n").split("\n"))

meminfo_keys = ["MemTotal", "MemFree", "MemAvailable", "Buffers", "Cached", "SwapCached", "Active", "Inactive",
                "Active(anon)", "Inactive(anon)", "Active(file)", "Inactive(file)", "Unevictable", "Mlocked",
                "SwapTotal", "SwapFree", "Zswap", "Zswapped", "Dirty", "Writeback", "AnonPages", "Mapped", "Shmem",
                "KReclaimable", "Slab", "SReclaimable", "SUnreclaim", "KernelStack", "PageTables",
                "SecPageTables", "NFS_Unstable", "Bounce", "WritebackTmp", "CommitLimit", "Committed_AS",
                "VmallocTotal", "VmallocUsed", "VmallocChunk", "Percpu", "HardwareCorrupted", "AnonHugePages",
                "ShmemHugePages", "ShmemPmdMapped", "FileHugePages", "FilePmdMapped", "Unaccepted",
                "HugePages_Total", "HugePages_Free", "HugePages_Rsvd", "HugePages_Surp", "Hugepagesize",
                "Hugetlb", "DirectMap4k", "DirectMap2M"]
mem = {k: rnd.randint(0, 10**7) for k in meminfo_keys}
mem.update({"MemTotal": 268435456, "SwapTotal": 16777216, "SwapFree": 16000000, "Hugepagesize": 16384})
try:
    vm_keys = [l.split()[0] for l in open("/proc/vmstat")]
except OSError:
    vm_keys = [l.split()[0] for l in open(os.path.join(fixtures, "procs", "proc", "vmstat"))]
vm = {k: rnd.randint(0, 10**9) for k in vm_keys}


def advance():
    global tick, ctxt, forks, next_pid
    tick += 1
    uptime[0] += 1.0
    for c in cpus:
        busy = rnd.randint(20, 80)
        c[0] += busy * 3 // 4; c[1] += rnd.randint(0, 1); c[2] += busy // 4
        c[4] += rnd.randint(0, 3); c[5] += rnd.randint(0, 1); c[6] += rnd.randint(0, 2)
        c[7] += rnd.randint(0, 2)
        c[3] += max(0, HZ - busy - 5)
    uptime[1] += sum(max(0, HZ - 50) for _ in cpus) / HZ
    for i in range(len(intr)):
        intr[i] += rnd.randint(0, 5000)
    ctxt += rnd.randint(100000, 300000)
    forks += rnd.randint(10, 60)
    for d in disks:
        r, w = rnd.randint(0, 300), rnd.randint(0, 200)
        d[0] += r; d[1] += r // 8; d[2] += r * 16; d[3] += r * 2
        d[4] += w; d[5] += w // 4; d[6] += w * 32; d[7] += w * 3
        d[8] = rnd.randint(0, 4); d[9] += min(1000, (r + w) * 3); d[10] += r * 2 + w * 3
        d[15] += rnd.randint(0, 20); d[16] += rnd.randint(0, 40)
    for n, v in nets.items():
        kb = rnd.randint(0, 100000)
        v[0] += kb * 1024; v[1] += kb; v[8] += kb * 700; v[9] += kb // 2
    lpar["purr"] += rnd.randint(6, 10) * 512000000
    lpar["pool_idle_time"] += rnd.randint(10, 20) * 512000000
    lpar["dispatches"] += rnd.randint(10000, 90000)
    lpar["dispatch_dispersions"] += rnd.randint(0, 900)
    mem["MemFree"] = 40000000 + rnd.randint(0, 10**6)
    mem["Cached"] = 90000000 + rnd.randint(0, 10**6)
    for k in vm:
        if rnd.random() < 0.3:
            vm[k] += rnd.randint(0, 50000)
    for pid, pr in procs.items():
        u = rnd.randint(0, pr["cpu"] * 2)
        pr["utime"] += max(1, u * 3 // 4); pr["stime"] += u // 4
        pr["minflt"] += rnd.randint(0, 500); pr["state"] = "R" if u > 30 else "S"
    # A few processes end and others start, as on any busy box.
    if tick % 10 == 0:
        for pid in rnd.sample(sorted(p for p in procs if p != 1), 5):
            del procs[pid]
            shutil.rmtree(os.path.join(proc, str(pid)), ignore_errors=True)
        for _ in range(5):
            next_pid += rnd.randint(1, 40)
            new_proc(next_pid, rnd.choice(list(procs)))


sd_majors = [8] + list(range(65, 72)) + list(range(128, 136))


def write_all():
    put(os.path.join(proc, "stat"),
        "cpu  " + " ".join(str(sum(c[i] for c in cpus)) for i in range(10)) + "\n" +
        "".join("cpu%d %s\n" % (n, " ".join(map(str, c))) for n, c in enumerate(cpus)) +
        "intr %d %s\nctxt %d\nbtime 1700000000\nprocesses %d\nprocs_running %d\nprocs_blocked %d\n"
        "softirq %d 0 %d 0 %d %d 0 %d %d 0 %d\n"
        % (sum(intr), " ".join(map(str, intr)), ctxt, forks, rnd.randint(10, 40), rnd.randint(0, 4),
           sum(intr) // 3, ctxt // 50, ctxt // 40, ctxt // 90, ctxt // 30, ctxt // 60, ctxt // 20))
    put(os.path.join(proc, "diskstats"),
        "".join("%4d %7d %s %s\n" % (sd_majors[i // 16 % len(sd_majors)], (i % 16) * 16 + i // 256, n,
                                      " ".join(map(str, d)))
                for i, (n, d) in enumerate(zip(disk_names(DISKS), disks))))
    put(os.path.join(proc, "net", "dev"),
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n" +
        "".join("%6s: %s\n" % (n, " ".join("%8d" % x for x in v)) for n, v in nets.items()))
    text = lpar_text
    for k, v in lpar.items():
        text = "".join(("%s=%d\n" % (k, v)) if l.startswith(k + "=") else l + "\n" for l in text.rstrip("\n").split("\n"))
    put(os.path.join(proc, "ppc64", "lparcfg"), text)
    put(os.path.join(proc, "meminfo"), "".join("%-16s%8d%s\n" % (k + ":", v, "" if k.startswith("HugePages_") else " kB")
                                               for k, v in mem.items()))
    put(os.path.join(proc, "vmstat"), "".join("%s %d\n" % kv for kv in vm.items()))
    put(os.path.join(proc, "uptime"), "%.2f %.2f\n" % tuple(uptime))
    put(os.path.join(proc, "loadavg"), "%.2f %.2f %.2f %d/%d %d\n"
        % (30 + rnd.random() * 5, 31.0, 30.5, rnd.randint(10, 40), len(procs) * 3, next_pid))
    for pid, pr in procs.items():
        d = os.path.join(proc, str(pid))
        if not os.path.isdir(d):
            os.mkdir(d)
        put(os.path.join(d, "stat"),
            "%d (%s) %s %d %d %d 0 -1 4194560 %d 0 %d 0 %d %d 0 0 20 0 %d 0 %d %d %d 18446744073709551615 "
            "1 1 0 0 0 0 0 4096 17663 0 0 0 17 %d 0 0 %d 0 0 0 0 0 0 0 0 0 0\n"
            % (pid, pr["comm"], pr["state"], pr["ppid"], pid, pid, pr["minflt"], pr["majflt"], pr["utime"],
               pr["stime"], pr["threads"], pr["start"], pr["vsize"], pr["rss"], pid % CPUS, pr["blkio"]))
        put(os.path.join(d, "statm"), "%d %d %d %d 0 %d 0\n"
            % (pr["vsize"] // 4096, pr["rss"], pr["rss"] // 3, pr["rss"] // 20, pr["rss"] // 2))


shutil.rmtree(root, ignore_errors=True)
for d in ("proc/net", "proc/ppc64", "proc/sys/kernel", "etc"):
    os.makedirs(os.path.join(root, d), exist_ok=True)
put(os.path.join(proc, "cpuinfo"), cpuinfo)
shutil.copy(os.path.join(fixtures, "procs", "proc", "version"), os.path.join(proc, "version"))
put(os.path.join(proc, "sys", "kernel", "pid_max"), "4194304\n")
os.symlink("1", os.path.join(proc, "self"))
# Mount points that exist here, so their file systems can be asked for their space.
mounts = [m for m in ("/", "/tmp", "/dev", "/dev/shm", "/run", "/boot", "/home", "/var") if os.path.isdir(m)]
put(os.path.join(root, "etc", "mtab"),
    "".join("/dev/mapper/vg-%s %s ext4 rw,relatime 0 0\n" % (m.strip("/").replace("/", "_") or "root", m)
            for m in mounts))
write_all()
print("ready", flush=True)

if watch:
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    size = -1
    while True:
        time.sleep(0.02)
        try:
            now = os.stat(watch).st_size
        except OSError:
            continue
        # kelp has just written a snapshot: the next second's counters, well before its next read.
        if now != size:
            time.sleep(0.3)
            advance()
            write_all()
            size = os.stat(watch).st_size
