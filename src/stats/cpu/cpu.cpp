/*
 * Gives the CPU globals their one-CPU starting values and defines empty functions, so calling
 * these reads, prints and resets nothing.
 */
#include "stats/cpu/cpu.h"

#include "kelp/data.h"
#include "procfs/procfs.h"

int cpus = 1;
int old_cpus = 1;
int max_cpus = 1;
int stat8 = 0;
int proc_cpu_done = 0;
double *cpu_peak = nullptr;

void get_cpu_cnt() {}
void proc_cpu() {}
void proc_kernel() {}
void cpu_headers(FILE *) {}
void proc_header(FILE *) {}
void section_longterm() {}
void section_cpu() {}
void section_kernel() {}
void cpu_peaks_reset() {}
void snap_clear() {}
