// The two snapshots of every counter and the swap between them.
#pragma once

#include <sys/time.h>

#include "kelp/kelp.h"
#include "stats/cpu/cpu.h"

struct data {
    cpu_stat cpu_total;
    cpu_stat cpuN[CPU_MAX];
    struct timeval tv;
    double time;
};

extern data database[2];
extern data *p;   // current snapshot, filled this interval
extern data *q;   // previous snapshot

void switcher();
double doubletime();
