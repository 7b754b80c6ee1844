// CPU tick counters, kernel counters and the CPU, long-term and kernel sections.
#pragma once

#include <cstdint>
#include <cstdio>

struct cpu_stat {
    int64_t user;     // user + nice
    int64_t sys;
    int64_t wait;
    int64_t idle;
    int64_t irq;
    int64_t softirq;
    int64_t steal;
    int64_t nice;
    int64_t intr;     // total record only; -1 when not found
    int64_t ctxt;
    int64_t btime;
    int64_t procs;
    int64_t running;
    int64_t blocked;
    float uptime;
    float idletime;
    float mins1;
    float mins5;
    float mins15;
};

extern int cpus;
extern int old_cpus;
extern int max_cpus;
extern int stat8;
extern int proc_cpu_done;
extern double *cpu_peak;   // CPU_MAX + 1 entries, 0 = whole machine

void get_cpu_cnt();
void proc_cpu();
void proc_kernel();

// Recording-file header lines written once at start.
void cpu_headers(FILE *out);
void proc_header(FILE *out);

// Per-interval sections (both modes).
void section_longterm();
void section_cpu();
void section_kernel();

// Key 0.
void cpu_peaks_reset();
void snap_clear();
