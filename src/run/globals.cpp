// Definitions of the settings, flags and loop state declared in kelp/kelp.h.
#include <cstring>

#include "kelp/kelp.h"

// Keeps the program's settings, flags and loop state as plain globals that the interval loop and
// the sections share, plus error(), which stores one message in errorstr.
int cursed = 1;
int seconds = -1;
// kelp_main goes on while loop < maxloops: 3 gives three snapshots, and a value still at -1 ends
// the run after the first.
int maxloops = -1;
int colour = 1;
int show_rrd = 0;
int show_aaa = 1;
int diskmax = 256;
int disks_per_line = 150;
double ignore_procdisk_threshold = 0.1;
int extended_disk = 0;
int dgroup_loaded = 0;
char *dgroup_filename = nullptr;
int welcome = 1;
int debug = 0;
int reread = 0;
char hostname[256];
char run_name[256];
int run_name_set = 0;
const char *progname = "kelp";
char *cmdlist[64];
int cmdfound = 0;
struct utsname uts;

int varperftmp = 0;
char user_filename[512];
int user_filename_set = 0;
int ralfmode = 0;
char *kelp_start = nullptr;
char *kelp_end = nullptr;
char *kelp_snap = nullptr;
// Divisor in loop % kelp_one_in, so it must not be 0; 1 picks every snapshot.
int kelp_one_in = 1;
int time_stamp_type = 0;

int show_help, show_verbose, show_cpu, show_smp, show_longterm;
int show_memory, show_large, show_vm, show_kernel, show_pressure;
int show_net, show_neterror, show_nfs, nfs_clear;
int show_disk, show_diskmap, show_dgroup, show_jfs;
int show_top, show_topmode = 1, show_args;
int show_lpar, show_raw, show_all = 1;
int dotline;

int loop;
time_t timer;
struct tm *tim;
double elapsed;
int flash_on;
int x;
int smp_first_time, lpar_first_time, vm_first_time, proc_first_time;
int nfs_first_time, disk_first_time, top_first_time;
int bbbr_line;

FILE *fp;

char errorstr[70];

void error(const char *text)
{
    // Longer text is cut to 69 characters plus the terminator.
    snprintf(errorstr, sizeof errorstr, "%s", text);
}
