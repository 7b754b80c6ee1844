#!/usr/bin/env python3
"""Writes a recording the size of a week of one-minute snapshots of a 64-CPU
partition with 500 disks: usage gen_recording.py [--today] OUT [SNAPSHOTS] [CPUS] [DISKS].
With --today, as today's kernels and -D record it: the pressure, memory detail and
reclaim lines, and per disk reads, writes, service times, requests in flight and queue."""
import random, sys

args = [a for a in sys.argv[1:] if a != "--today"]
today = len(args) < len(sys.argv) - 1
out = open(args[0], "w")
snaps = int(args[1]) if len(args) > 1 else 10000
cpus = int(args[2]) if len(args) > 2 else 64
disks = int(args[3]) if len(args) > 3 else 500
per_line = 150
procs = 600
rnd = random.Random(7)
w = out.write
w("AAA,progname,kelp\nAAA,version,14a\nAAA,host,big1\nAAA,runname,big1\nAAA,interval,60\n")
w("AAA,snapshots,%d\nAAA,cpus,%d,%d\nAAA,OS,Linux,6.1.0,#1 SMP,ppc64le\n" % (snaps, cpus // 8, cpus))
for c in range(1, cpus + 1):
    w("CPU%03d,CPU %d big1,User%%,Sys%%,Wait%%,Idle%%\n" % (c, c))
w("CPU_ALL,CPU Total big1,User%,Sys%,Wait%,Idle%,Busy,CPUs\n")
w("MEM,Memory MB big1,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,"
  "memshared,cached,active,bigfree,buffers,swapcached,inactive\n")
w("PROC,Processes big1,Runnable,Blocked,pswitch,syscall,read,write,fork,exec,sem,msg\n")
nets = ["eth0", "eth1", "lo"]
w("NET,Network I/O big1," + "".join("%s-read-KB/s," % n for n in nets) +
  "".join("%s-write-KB/s," % n for n in nets) + "\n")
w("NETPACKET,Network Packets big1," + "".join("%s-read/s," % n for n in nets) +
  "".join("%s-write/s," % n for n in nets))
names = ["sd%s%s" % (chr(97 + i // 26), chr(97 + i % 26)) for i in range(disks)]
kinds = [("DISKBUSY", "Disk %Busy"), ("DISKREAD", "Disk Read KB/s"), ("DISKWRITE", "Disk Write KB/s"),
         ("DISKXFER", "Disk transfers per second"), ("DISKBSIZE", "Disk Block Size")]
if today:
    kinds += [("DISKREADS", "Disk Rd/s"), ("DISKWRITES", "Disk Wrt/s"),
              ("DISKREADSERV", "Disk read service time (avg ms)"),
              ("DISKWRITESERV", "Disk write service time (avg ms)"),
              ("DISKINFLIGHT", "Disk in flight IO"), ("DISKQUEUE", "Disk average queue length")]
psi_cols = ["cpu_some", "cpu_full", "memory_some", "memory_full", "io_some", "io_full", "irq_full"]
detail_cols = ["MemAvailable", "Shmem", "SReclaimable", "SUnreclaim", "AnonPages", "Mapped", "Dirty",
               "Writeback", "KernelStack", "PageTables", "Committed_AS", "CommitLimit", "SwapCached"]
reclaim_cols = ["pgscan_kswapd", "pgscan_direct", "pgsteal_kswapd", "pgsteal_direct", "pgrefill",
                "allocstall", "compact_stall", "oom_kill", "workingset_refault_anon",
                "workingset_refault_file"]
def suffix(i):
    g = i // per_line
    return "" if g == 0 else str(g) if g < 16 else "Too-Many-Disks"
for tag, desc in kinds:
    for i, n in enumerate(names):
        if i % per_line == 0:
            w("\n%s%s,%s big1" % (tag, suffix(i), desc))
        w("," + n)
w("\n")
w("JFSFILE,JFS Filespace %Used big1,/,/home,/var,/db1,/db2\n")
w("LPAR,Shared CPU LPAR Stats big1,PhysicalCPU,capped,shared_processor_mode,system_potential_processors,"
  "system_active_processors,pool_capacity,MinEntCap,partition_entitled_capacity,"
  "partition_max_entitled_capacity,MinProcs,Logical CPU,partition_active_processors,"
  "partition_potential_processors,capacity_weight,unallocated_capacity_weight,BoundThrds,MinMem,"
  "unallocated_capacity,pool_idle_time\n")
w("TOP,%CPU Utilisation\nTOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,"
  "MinorFault,MajorFault,Command,Threads,IOwaitTm\n")
pool = 0
for s in range(1, snaps + 1):
    t = "T%04d" % s
    m = s - 1
    w("ZZZZ,%s,%02d:%02d:00,%02d-MAR-2009\n" % (t, (m // 60) % 24, m % 60, 1 + m // 1440))
    base = 20 + 15 * ((s // 90) % 4)
    for c in range(1, cpus + 1):
        u = min(95.0, base + rnd.random() * 20)
        w("CPU%03d,%s,%.1f,%.1f,%.1f,%.1f\n" % (c, t, u, 3.0, 1.0, 96.0 - u))
    w("CPU_ALL,%s,%.1f,3.0,1.0,%.1f,,%d\n" % (t, base + 10, 86.0 - base, cpus))
    w("MEM,%s,65536.0,0.0,65536.0,8192.0,%.1f,0.0,%.1f,8000.0,0.0,30000.0,20000.0,-1.0,500.0,0.0,9000.0\n"
      % (t, 4000 + s % 700, 4000 + s % 700))
    w("PROC,%s,%d,1,%.1f,-1.0,-1.0,-1.0,%.1f,-1.0,-1.0,-1.0\n" % (t, 4 + s % 7, 15000 + s % 900, 20.0))
    if today:
        # Short of memory for half an hour in every twelve hours: stalls and reclaim then.
        short = s % 720 < 30
        if s == 1:
            w("MEMDETAIL,Memory Detail MB big1," + ",".join(detail_cols) + "\n")
            w("VMRECLAIM,Reclaim per second big1," + ",".join(reclaim_cols) + "\n")
            w("PRESSURE,Pressure Stall Percent big1," + ",".join(psi_cols) + "," +
              ",".join(c + "_avg10" for c in psi_cols) + "\n")
        free = 4000 + s % 700
        w("MEMDETAIL,%s,%.1f,812.5,2400.0,610.2,%.1f,900.4,%.1f,%.1f,35.0,120.8,%.1f,40960.0,0.0\n"
          % (t, free + 24000 - (20000 if short else 0), 20000 + s % 900, rnd.random() * 300,
             rnd.random() * 20 if short else 0.0, 50000 + s % 900))
        if short:
            scan = [rnd.random() * 40000, rnd.random() * 8000]
            w("VMRECLAIM,%s,%.1f,%.1f,%.1f,%.1f,%.1f,%.3f,%.3f,%.3f,%.1f,%.1f\n"
              % (t, scan[0], scan[1], scan[0] * 0.7, scan[1] * 0.6, rnd.random() * 20000,
                 rnd.random() * 30, rnd.random() * 5, 0.017 if s % 720 == 20 else 0.0,
                 rnd.random() * 500, rnd.random() * 3000))
        else:
            w("VMRECLAIM,%s,0.0,0.0,0.0,0.0,0.0,0.000,0.000,0.000,0.0,0.0\n" % t)
        cpu_some = min(100.0, base / 4 + rnd.random() * 8)
        mem_some = 10 + rnd.random() * 40 if short else 0.0
        io_some = 1 + rnd.random() * 6 + (20 if short else 0)
        # At the system level the kernel writes cpu full as 0 (since 5.13).
        now = [cpu_some, 0.0, mem_some, mem_some / 3, io_some, io_some / 2]
        w("PRESSURE,%s," % t + ",".join("%.2f" % v for v in now) + ",," +
          ",".join("%.2f" % (v * 0.9) for v in now) + ",\n")
    w("NET,%s," % t + "".join("%.1f," % (rnd.random() * 900) for _ in range(6)) + "\n")
    w("NETPACKET,%s," % t + "".join("%.1f," % (rnd.random() * 90) for _ in range(6)) + "\n")
    w("JFSFILE,%s,45.0,60.1,33.3,%.1f,71.2\n" % (t, 50 + (s % 1000) / 40))
    for k, (tag, _) in enumerate(kinds):
        for i in range(disks):
            if i % per_line == 0:
                w(("\n" if (k or i) else "") + "%s%s,%s" % (tag, suffix(i), t))
            tag = kinds[k][0]
            if k == 0:
                w(",%.1f" % ((i * 7 + s) % 97))
            elif tag in ("DISKREADSERV", "DISKWRITESERV"):
                # Idle in a fifth of the intervals: 0.00, as kelp writes it without I/O.
                w(",0.00" if rnd.random() < 0.2 else ",%.2f" % (0.2 + rnd.random() * 12))
            elif tag == "DISKQUEUE":
                w(",%.2f" % (rnd.random() * 4))
            elif tag == "DISKINFLIGHT":
                w(",%.1f" % rnd.randrange(8))
            else:
                w(",%.1f" % (rnd.random() * 500))
    w("\n")
    pool += 150000000
    w("LPAR,%s, %.6f,0,1,64,64,6400,0.1,8.0,16.0,1,%d,16,32,128,0,0,1024,0,%d\n"
      % (t, 6 + rnd.random() * 4, cpus, pool))
    for p in range(procs):
        pid = 1000 + (p + s // 500) % (procs + 200)
        w("TOP,%07d,%s,%.1f,%.1f,%.1f,102400,51200,1000,40000,3000,12,0,proc%d,4,0\n"
          % (pid, t, 1 + rnd.random() * 30, 5.0, 1.0, pid % 50))
