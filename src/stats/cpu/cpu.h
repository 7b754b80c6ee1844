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

// Start-up samples: the counters the first interval compares with.
void cpu_first_sample();
void kernel_first_sample();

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

// ---- parsing (parse.cpp) ----

// Tick values after the label word of a /proc/stat CPU line, into rec
// (user includes nice); `values` is 8 or 4. Returns the count converted.
int parse_cpu_line(const char *line, int values, cpu_stat *rec);
// A kernel counter line "<word> <number>" read as sscanf("<word> %lld") reads
// it; false, with *value untouched, when the word or the number is missing.
bool kernel_counter_value(const char *line, const char *word, int64_t *value);
// The load averages and uptimes the kernel writes ("123.45"), as sscanf "%f"
// and atof read them; false when there is no number.
bool scan_float(const char *&s, float *value);
bool scan_double(const char *&s, double *value);
// Forgets stat8, the located kernel lines and the first-call state (tests).
void proc_cpu_reset();

// ---- shares (share.cpp) ----

struct cpu_share {
    double user, sys, wait, idle;
};
struct cpu_ticks {
    int64_t user, sys, wait, idle, nice, irq, softirq, steal;
};

// Counter change as the kernel's 32-bit view of it, without overflow.
int32_t tick_delta32(int64_t now, int64_t before);
int64_t tick_delta64(int64_t now, int64_t before);
// Shares of the interval's user, system, wait and idle ticks; a zero total is 100% idle.
cpu_share cpu_percent(const cpu_stat &now, const cpu_stat &before);
// Raw deltas for the tick lines: user without nice, then the rest.
cpu_ticks cpu_raw_deltas(const cpu_stat &now, const cpu_stat &before);
// Counters that went backwards: a negative share, or idle over 100.
bool share_out_of_range(const cpu_share &s);
// Toward zero into an int, saturating, so absurd shares never overflow.
int trunc_int(double v);

// ---- recording lines (record.cpp) ----

struct data;
// CPU numbers from..to of the header lines "CPU%03d,CPU %d <run name>,...".
void cpu_header_lines(FILE *out, int from, int to);
// One CPU or CPU_ALL line (cpu_no 0); out-of-range shares become zeros.
void cpu_record_line(FILE *out, int cpu_no, const char *tag, cpu_share s, int ncpus);
// One CPUTICKS line; the tick headers come before the first one written.
void cpu_ticks_line(FILE *out, int cpu_no, const char *tag, const cpu_ticks &t);
// Reconfiguration line; *bbbr counts them, 0 until the BBBR header is out.
void cpu_bbbr_line(FILE *out, int *bbbr, const char *tag, int from, int to);
// The per-interval CPU lines for CPUs 1..ncpus and the whole machine.
void cpu_record_pass(FILE *out, const data &now, const data &before, int ncpus,
                     const char *tag);
// Writes "%.1f" of v at `at`, as printf would; returns the end.
char *format_tenths(char *at, double v);
// printf's "%.<decimals>f" of v (decimals 1 to 3) written at `at` without
// printf: the value correctly rounded, ties to even on the exact binary
// value, "-" for every negative value; returns the end.
char *format_fixed(char *at, double v, int decimals);
// The CPUTICKS headers are due again (tests).
void cpu_ticks_reset();

// ---- CPU pad (screen.cpp) ----

// Peak of user+system+wait, rounded down to even; not in rrd mode.
void cpu_peak_update(int cpu_no, double user, double kernel, double iowait);
