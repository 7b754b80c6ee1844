// The two snapshots of every counter and the swap between them.
#pragma once

#include <sys/time.h>

#include "kelp/kelp.h"
#include "stats/cpu/cpu.h"

// Each subsystem adds its record header here and its fields in its own
// block of `data` below.
// -- memory includes --
#include "stats/memory/memory.h"
// -- disk includes --
#include "stats/disk/disk.h"
// -- net includes --
#include "stats/net/net.h"
// -- process includes --
#include "stats/process/process.h"

struct data {
    cpu_stat cpu_total;
    cpu_stat cpuN[CPU_MAX];
    struct timeval tv;
    double time;

    // -- memory fields --
    mem_stat mem;
    vm_stat vm;

    // -- disk fields --
    dsk_stat *dk;   // diskmax records, allocated at start

    // -- net fields --
    nfs_stat nfs;
    net_stat ifnets[NET_MAX];

    // -- process fields --
    procsinfo *procs;   // kept for the whole run, grown, never shrunk
    int nprocs;         // records procs has room for
    int proc_records;   // records filled by the last detailed pass
};

extern data database[2];
extern data *p;   // current snapshot, filled this interval
extern data *q;   // previous snapshot

void switcher();
double doubletime();
