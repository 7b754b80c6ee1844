#include "record/record.h"

#include <cstdlib>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"

const char *const month[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

static struct tm created;   // the file's creation time, for AAA,time and AAA,date

char *timestamp(int loop, time_t eon)
{
    static char tag[64];
    if (show_rrd)
        snprintf(tag, sizeof tag, "%ld", (long)eon);
    else
        snprintf(tag, sizeof tag, "T%04d", loop);
    return tag;
}

void recording_filename(char *out, size_t size, const struct tm *when)
{
    if (varperftmp)
        snprintf(out, size, "/var/perf/tmp/%s_%02d.kelp", hostname, when->tm_mday);
    else if (user_filename_set)
        snprintf(out, size, "%s", user_filename);
    else
        snprintf(out, size, "%s_%02d%02d%02d_%02d%02d.kelp", hostname, when->tm_year - 100,
                 when->tm_mon + 1, when->tm_mday, when->tm_hour, when->tm_min);
}

void open_recording()
{
    timer = time(nullptr);
    localtime_r(&timer, &created);
    char name[1024];
    recording_filename(name, sizeof name, &created);
    fp = fopen(name, "we");
    if (!fp) {
        perror("kelp: failed to open output file");
        printf("kelp: output filename=%s\n", name);
        fflush(stdout);
        exit(42);
    }
}

void write_aaa(FILE *out, int argc, char **argv, const struct tm *t)
{
    const char *user = getenv("USER");
    int smt = smt_mode_value();
    fprintf(out, "AAA,progname,%s\n", progname);
    fprintf(out, "AAA,command,");
    for (int i = 0; i < argc; i++)
        fprintf(out, "%s ", argv[i]);
    fprintf(out, "\n");
    fprintf(out, "AAA,version,%s\n", KELP_VERSION);
    fprintf(out, "AAA,disks_per_line,%d\n", disks_per_line);
    fprintf(out, "AAA,max_disks,%d,set by -d option\n", diskmax);
    fprintf(out, "AAA,disks,%d,\n", disks);
    fprintf(out, "AAA,host,%s\n", hostname);
    fprintf(out, "AAA,user,%s\n", user ? user : "");
    fprintf(out, "AAA,OS,Linux,%s,%s,%s\n", uts.release, uts.version, uts.machine);
    fprintf(out, "AAA,runname,%s\n", run_name);
    fprintf(out, "AAA,time,%02d:%02d.%02d\n", t->tm_hour, t->tm_min, t->tm_sec);
    fprintf(out, "AAA,date,%02d-%3s-%02d\n", t->tm_mday, month[t->tm_mon], t->tm_year + 1900);
    fprintf(out, "AAA,interval,%d\n", seconds);
    fprintf(out, "AAA,snapshots,%d\n", maxloops);
    // Without partition data there is no SMT mode to divide by.
    fprintf(out, "AAA,cpus,%d,%d\n", smt > 0 ? cpus / smt : cpus, cpus);
    fprintf(out, "AAA,CPU ID length,3\n");
    fprintf(out, "AAA,proc_stat_variables,%d\n", stat8);
    fprintf(out, "AAA,note0, Warning - use the UNIX sort command to order this file before "
                 "loading into a spreadsheet\n");
    fprintf(out, "AAA,note1, The First Column is simply to get the output sorted in the right "
                 "order\n");
    fprintf(out, "AAA,note2, The T0001-T9999 column is a snapshot number. To work out the actual "
                 "time; see the ZZZ section at the end\n");
}

void write_header(FILE *out, int argc, char **argv)
{
    if (show_aaa)
        write_aaa(out, argc, argv, &created);
    fflush(nullptr);
    cpu_headers(out);
    mem_header(out);
    memzms_header(out);
    proc_header(out);
    net_headers(out);
    disk_headers(out);
    dgroup_headers(out);
    jfs_header(out);
    lpar_header(out);
    if (show_top)
        top_headers(out);
    config_capture(out);
}

void write_zzzz(FILE *out)
{
    fprintf(out, "ZZZZ,%s,%02d:%02d:%02d,%02d-%s-%4d\n", timestamp(loop, timer), tim->tm_hour,
            tim->tm_min, tim->tm_sec, tim->tm_mday, month[tim->tm_mon], tim->tm_year + 1900);
}
