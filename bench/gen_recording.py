#!/usr/bin/env python3
"""Writes a recording the size of a week of one-minute snapshots of a 64-CPU
partition with 500 disks: usage gen_recording.py OUT [SNAPSHOTS] [CPUS] [DISKS]."""
import random, sys

out = open(sys.argv[1], "w")
snaps = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
cpus = int(sys.argv[3]) if len(sys.argv) > 3 else 64
disks = int(sys.argv[4]) if len(sys.argv) > 4 else 500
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
    w("NET,%s," % t + "".join("%.1f," % (rnd.random() * 900) for _ in range(6)) + "\n")
    w("NETPACKET,%s," % t + "".join("%.1f," % (rnd.random() * 90) for _ in range(6)) + "\n")
    w("JFSFILE,%s,45.0,60.1,33.3,%.1f,71.2\n" % (t, 50 + (s % 1000) / 40))
    for k, (tag, _) in enumerate(kinds):
        for i in range(disks):
            if i % per_line == 0:
                w(("\n" if (k or i) else "") + "%s%s,%s" % (tag, suffix(i), t))
            v = (i * 7 + s) % 97 if k == 0 else rnd.random() * 500
            w(",%.1f" % v)
    w("\n")
    pool += 150000000
    w("LPAR,%s, %.6f,0,1,64,64,6400,0.1,8.0,16.0,1,%d,16,32,128,0,0,1024,0,%d\n"
      % (t, 6 + rnd.random() * 4, cpus, pool))
    for p in range(procs):
        pid = 1000 + (p + s // 500) % (procs + 200)
        w("TOP,%07d,%s,%.1f,%.1f,%.1f,102400,51200,1000,40000,3000,12,0,proc%d,4,0\n"
          % (pid, t, 1 + rnd.random() * 30, 5.0, 1.0, pid % 50))
