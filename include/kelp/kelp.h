// Settings, section flags and loop state shared by every part of kelp.
#pragma once

#include <cstdio>
#include <ctime>
#include <sys/utsname.h>

#define KELP_VERSION "14a"

// Per-CPU capacity: the largest common ppc64 kernel configuration.
constexpr int CPU_MAX = 2048;

// ---- settings (command line and environment) ----
extern int cursed;          // 1 interactive, 0 data-collect
extern int seconds;         // interval; -1 = not given
extern int maxloops;        // snapshots; -1 = not given
extern int colour;
extern int show_rrd;
extern int show_aaa;
extern int diskmax;
extern int disks_per_line;
extern double ignore_procdisk_threshold;
extern int extended_disk;
extern int dgroup_loaded;
extern char *dgroup_filename;
extern int welcome;
extern int debug;
extern int reread;
extern char hostname[256];
extern char run_name[256];
extern int run_name_set;
extern const char *progname;
extern char *cmdlist[64];
extern int cmdfound;
extern struct utsname uts;

// Recording-file and event-command settings: global because option parsing
// sets them and the file naming, the background start and the loop read them.
extern int varperftmp;
extern char user_filename[512];
extern int user_filename_set;
extern int ralfmode;
extern char *kelp_start;
extern char *kelp_end;
extern char *kelp_snap;
extern int kelp_one_in;
extern int time_stamp_type;

// ---- section flags (0 = off) ----
extern int show_help, show_verbose, show_cpu, show_smp, show_longterm;
extern int show_memory, show_large, show_vm, show_kernel, show_pressure;
extern int show_net, show_neterror, show_nfs, nfs_clear;
extern int show_disk, show_diskmap, show_dgroup, show_jfs;
extern int show_top, show_topmode, show_args;
extern int show_lpar, show_raw, show_all;
extern int dotline;

// ---- loop state ----
extern int loop;            // current snapshot number, 1 for the first interval
extern time_t timer;        // wall-clock seconds of the current interval
extern struct tm *tim;      // timer in local time
extern double elapsed;      // seconds between q and p
extern int flash_on;
extern int x;               // running screen row
extern int smp_first_time, lpar_first_time, vm_first_time, proc_first_time;
extern int nfs_first_time, disk_first_time, top_first_time;
extern int bbbr_line;

extern FILE *fp;            // the recording file

// Last failure text of a collector, for inspection only.
extern char errorstr[70];
void error(const char *text);

// Second field of every data line: "T%04d" of loop, or epoch seconds in rrd mode.
char *timestamp(int loop, time_t eon);
