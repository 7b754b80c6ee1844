// Processes: sampling every /proc/<pid>, ranking the top processes, and their
// full command lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct data;

// One process from /proc/<pid>/stat and statm ("long" is 64-bit).
struct procsinfo {
    int pi_pid;
    char pi_comm[64];
    char pi_state;
    int pi_ppid;
    int pi_pgrp;
    int pi_session;
    int pi_tty_nr;
    int pi_tty_pgrp;
    unsigned long pi_flags;
    unsigned long pi_minflt;
    unsigned long pi_cmin_flt;
    unsigned long pi_majflt;
    unsigned long pi_cmaj_flt;
    unsigned long pi_utime;
    unsigned long pi_stime;
    long pi_cutime;
    long pi_cstime;
    long pi_pri;
    long pi_nice;
    long pi_num_threads;
    long pi_it_real_value;
    unsigned long pi_start_time;
    unsigned long pi_vsize;
    long pi_rss;
    unsigned long pi_rlim_cur;
    unsigned long pi_start_code;
    unsigned long pi_end_code;
    unsigned long pi_start_stack;
    unsigned long pi_esp;
    unsigned long pi_eip;
    unsigned long pi_pending_signal;
    unsigned long pi_blocked_sig;
    unsigned long pi_sigign;
    unsigned long pi_sigcatch;
    unsigned long pi_wchan;
    unsigned long pi_nswap;
    unsigned long pi_cnswap;
    int pi_exit_signal;
    int pi_cpu;
    unsigned long pi_rt_priority;
    unsigned long pi_policy;
    unsigned long long pi_delayacct_blkio_ticks;
    // statm: the fifth number goes to statm_lrs, the sixth to statm_drs
    unsigned long statm_size;
    unsigned long statm_resident;
    unsigned long statm_share;
    unsigned long statm_trs;
    unsigned long statm_drs;
    unsigned long statm_lrs;
    unsigned long statm_dt;
};

// ---- sampling (sample.cpp) ----

// Counting pass (details 0) or detailed pass into p->procs; returns the count.
int getprocs(int details);
// Reads process pid into p->procs[index]; 1 when complete, 0 when skipped.
int proc_procsinfo(int pid, int index);
// One listing of /proc, then each process into d (grown to the count with
// slack). Up to STATM_FOR_ALL processes both files are read; past that only
// stat, the statm sizes taken from it, and *statm_read is set to 0: the rest
// of statm is then read by proc_statm_read for what is shown. Returns the
// count stored, or -1 when /proc cannot be listed (d is left as it was).
constexpr int STATM_FOR_ALL = 1000;
int proc_census(data &d, int *statm_read);
// The statm file of pid into rec; 1 when complete.
int proc_statm_read(int pid, procsinfo *rec);
// The text of a stat file into rec: 1 when complete, 0 when skipped, with the
// diagnostic of a malformed text on `diag`.
int parse_proc_stat(const char *text, procsinfo *rec, FILE *diag);
// The text of a statm file into rec: 1 when all seven numbers were read.
int parse_proc_statm(const char *text, procsinfo *rec, FILE *diag);
// The same two parses done by sscanf alone; the fast ones must agree (fuzzing).
int parse_proc_stat_sscanf(const char *text, procsinfo *rec);
int parse_proc_statm_sscanf(const char *text, procsinfo *rec);
// Room for `count` records in d (count + 128 when it grows); 0 when out of memory.
int procs_grow(data &d, int count);
// A name made only of the digits 0 to 9.
int isnumbers(const char *s);

// ---- ranking and recording lines (top.cpp) ----

struct topper {
    int index;     // in the current snapshot's procs
    int other;     // in the previous snapshot's procs
    double size;   // statm_resident, pages
    double io;     // block I/O delay ticks per second
    int time;      // CPU ticks used during the interval
};

extern struct topper *topper;
extern int topper_size;
extern double ignore_io_threshold;

int cpu_compare(const void *a, const void *b);
int size_compare(const void *a, const void *b);
int cmdcheck(const char *name);
const char *get_state(char state);

// Pairs the current records of `now` with those of `before` by pid into out
// (room for `room` records); returns the number of records made.
int top_pair(const data &now, const data &before, struct topper *out, int room, double secs);
// Sorts by size in mode 4, by CPU otherwise.
void top_rank(struct topper *t, int m, int mode);

// Figures of one ranked record over `secs` seconds.
struct top_figures {
    double cpu, usr, sys;
    int minflt, majflt;           // per second
    unsigned long long iowait;    // block I/O delay ticks in the interval
};
top_figures top_derive(const procsinfo &now, const procsinfo &before, int time, double secs);

void top_header_lines(FILE *out);
// The TOP lines of the ranked records, each followed by its UARG line when
// show_args is on.
void top_lines(FILE *out, const data &now, const data &before, const struct topper *t, int m,
               double secs, const char *tag);
// The name as written in TOP and UARG lines (csv_name).
void file_name_text(char *out, size_t size, const char *name);

// ---- command lines (args.cpp) ----

// Entries the table starts with; it doubles whenever a listing or the pids
// with a UARG line need more.
constexpr int ARGS_MAX = 8192;
// Time for all ps calls of one interval (or one listing).
constexpr int PS_INTERVAL_MS = 1000;
struct arg_entry {
    int pid;      // 0 never used, -1 cleared (ends a lookup)
    char *args;   // interactive use only
};
extern std::vector<arg_entry> arglist;

const char *args_lookup(int pid, const char *fallback);
void args_output(int pid, int loop, const char *name);   // on fp
// The UARG line of pid on out, once per run; runs `ps -p pid -o args`.
void args_output_to(FILE *out, int pid, int loop, const char *name);
// Replaces the table with a listing of `ps -eo pid,args` read from ps.
void args_load_from(FILE *ps);
// At most one UARG line on out from the output of `ps -p pid -o args`,
// recording pid in `slot` when there is one.
void args_write(FILE *out, FILE *ps, arg_entry *slot, int pid, int loop, const char *name);
// Pid and command line of one listing line, the command starting at `column`.
// Returns 0 when the line does not start with a pid.
int ps_line_parse(char *line, int column, int *pid, const char **args);
// Removes the line feed, then one trailing blank.
void ps_line_trim(char *line);
// Commas followed by '-' or '+' get '_' for that character; blank runs become one.
void args_clean(char *s);
// Forgets the table and the UARG heading (tests).
void args_reset();
