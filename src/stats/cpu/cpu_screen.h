// Drawers of the CPU, long-term and kernel pads; they paint from the records.
#pragma once

#include <curses.h>

#include "kelp/data.h"
#include "stats/cpu/cpu.h"

// ---- CPU pad (screen.cpp) ----

// The separator row: 27 '-', '+', 49 '-', '+'.
extern const char cpu_line[];

// One bar row, after updating the CPU's peak; cpu_no 0 is the whole machine ("Avg").
void cpu_bar_row(WINDOW *pad, int cpu_no, int row, cpu_share s);
// One raw-tick row.
void cpu_raw_row(WINDOW *pad, int cpu_no, int row, const cpu_ticks &t);
// The whole CPU pad from two snapshots; returns the rows it takes.
int draw_smp(WINDOW *pad, const data &now, const data &before, int ncpus, int old_ncpus,
             int first_time);
// The verbose CPU row on row 2 of the verbose pad.
void draw_verbose_cpu(WINDOW *pad, const cpu_stat &now, const cpu_stat &before);

// ---- long-term chart (longterm.cpp) ----

struct cpu_snapshot {
    double user, kernel, iowait, idle;
};
constexpr int CPU_SNAPS = 72;
extern cpu_snapshot cpu_snap[CPU_SNAPS];
extern int next_cpu_snap;
extern int cpu_snap_all;

void plot_save(double user, double kernel, double iowait, double idle);
int snap_average();
void plot_snap(WINDOW *pad);

// ---- kernel pad and PROC line (kernel.cpp) ----

struct days_hours_mins {
    int days, hours, mins;
};
days_hours_mins split_days(float seconds);
void draw_kernel(WINDOW *pad, const cpu_stat &now, const cpu_stat &before, double secs);
void proc_record_line(FILE *out, const char *tag, const cpu_stat &now, const cpu_stat &before,
                      double secs);
