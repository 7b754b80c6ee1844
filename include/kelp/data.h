// The two snapshots of every counter and the swap between them.
#pragma once

#include <sys/time.h>

#include "kelp/kelp.h"
#include "kelp/sections.h"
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
// -- pressure includes --
#include "stats/pressure/pressure.h"

// When a snapshot's counters of one section were read. A rate is a change
// divided by the time between the two readings of the counter: a section
// switched off, or a file unreadable for an interval, must not divide a
// longer change by one interval.
struct reading {
    double time;   // monotonic seconds; 0: the snapshot holds no reading
    int loop;      // snapshot number of the reading, 0 for the start-up sample
};

struct data {
    reading read[SECTION_COUNT];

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

    // -- pressure fields --
    psi_stat psi;
};

extern data database[2];
extern data *p;   // current snapshot, filled this interval
extern data *q;   // previous snapshot

void switcher();
double doubletime();

// Monotonic seconds, for reading times.
double reading_clock();
// The section's counters in p were read just now.
void reading_taken(int section);
// The same for counters read at another moment of the interval (a cached
// file read before the section ran): the time and snapshot of that read.
void reading_taken_at(int section, double time, int at_loop);
// The section's file could not be read: p repeats q's values (the section
// copies them) and so q's reading, so this interval has no rate and the next
// one divides by the time since the last good reading.
void reading_repeated(int section);
// Seconds between q's and p's readings of the section; 0 when either
// snapshot holds none (a first pass: no rates).
double reading_elapsed(int section);
// p and q hold readings of the section from consecutive snapshots.
bool reading_consecutive(int section);
