// Disk counters from one of three kernel sources, the disk pads, the DISK*
// recording lines, and user-defined disk groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <curses.h>

struct dsk_stat {
    char dk_name[32];
    int dk_major;
    int dk_minor;
    int64_t dk_noinfo;      // disk_io source: total I/O count of the entry
    uint64_t dk_reads;
    uint64_t dk_rmerge;
    uint64_t dk_rmsec;
    uint64_t dk_rkb;
    uint64_t dk_writes;
    uint64_t dk_wmerge;
    uint64_t dk_wmsec;
    uint64_t dk_wkb;
    uint64_t dk_xfers;
    uint64_t dk_bsize;
    uint64_t dk_time;       // hundredths of a second busy
    uint64_t dk_inflight;   // a level, not cumulative
    uint64_t dk_11;
    uint64_t dk_partition;  // 1 for the short four-statistic line
    uint64_t dk_blocks;
    uint64_t dk_use;
    uint64_t dk_aveq;
};

// 0 not chosen yet, 1 disk_io line of /proc/stat, 2 /proc/diskstats, 3 /proc/partitions.
extern int disk_mode;
extern double *disk_busy_peak;   // diskmax entries each
extern double *disk_rate_peak;

// ---- collection (collect.cpp, parse.cpp) ----

// Allocates whatever of the two disk tables and the peak arrays is missing,
// for diskmax disks.
void disk_alloc();

void proc_diskstats(double elapsed);
void proc_partitions(double elapsed);
void proc_disk_io(double elapsed);
// Forgets the chosen source and closes the open files (tests).
void disk_collect_reset();

// First blank followed by '(', or null.
const char *proc_find_sb(const char *s);
char *proc_find_sb(char *s);

// One /proc/diskstats line (without its line feed) into d, as far as it
// parses; returns the conversion count (-1 for a line with nothing on it).
int parse_diskstats_line(const char *line, dsk_stat *d);
// The whole text of /proc/diskstats (changed in place) into at most `max`
// records; devices without transfers are not kept. Returns the records kept.
int parse_diskstats(char *text, dsk_stat *table, int max);
// One /proc/partitions data line, normalised in place first.
int parse_partitions_line(char *line, dsk_stat *d);
// The whole text of /proc/partitions, two heading lines first; every line is a record.
int parse_partitions(char *text, dsk_stat *table, int max);
// The disk_io line of /proc/stat; -1 when an entry does not parse.
int parse_disk_io(const char *line, dsk_stat *table, int max);

// ---- rates shared by the pads and the lines ----

// The change of a counter: 0 when it went down.
inline uint64_t disk_delta(uint64_t now, uint64_t before)
{
    return now >= before ? now - before : 0;
}
inline double disk_rate(uint64_t now, uint64_t before, double elapsed)
{
    // No time between the snapshots: nothing to divide by, so no rate.
    return elapsed > 0.0 ? (double)disk_delta(now, before) / elapsed : 0.0;
}

// ---- recording lines (record.cpp) ----

// Tag suffix of the group of disks starting at index i.
const char *dskgrp(int i);
void disk_header_lines(FILE *out, const dsk_stat *dk, int n);
void disk_record_lines(FILE *out, const dsk_stat *now, const dsk_stat *before, int n,
                       double elapsed, const char *tag);

// ---- pads (screen.cpp) ----

extern const char disk_busy_map_ch[];
// Map character of a busy percentage.
char disk_map_char(double busy);
// Each returns the rows its pad takes and clears disk_first_time.
int draw_diskmap(WINDOW *pad, const dsk_stat *now, const dsk_stat *before, int n,
                 double elapsed);
void draw_verbose_disk(WINDOW *pad, const dsk_stat *now, const dsk_stat *before, int n,
                       double elapsed);
int draw_disk_pad(WINDOW *pad, int mode, const dsk_stat *now, const dsk_stat *before, int n,
                  double elapsed);

// ---- disk groups (group.cpp) ----

constexpr int DGROUP_MAX = 64;
constexpr int DGROUP_NAMES = 512;   // names read per line, found or not
extern int dgroup_total_groups;
extern char *dgroup_name[DGROUP_MAX];
extern int *dgroup_data;            // DGROUP_MAX x DGROUP_NAMES positions, -1 unused
extern int dgroup_disks[DGROUP_MAX];
extern int dgroup_total_disks;

// Copies the word at the start of `in` (letters, digits, _ - /) into out, cut
// to fit; returns the next letter or digit after the word, or the end.
const char *save_word(const char *in, char *out, size_t size);
// The same into a buffer of 1024 bytes, the size of a group-file word.
const char *save_word(const char *in, char *out);
// Reads the groups from an open file against the disk table.
void dgroup_read(FILE *f, const dsk_stat *dk, int n);
void load_dgroup(const dsk_stat *dk);
void list_dgroup(FILE *out, const dsk_stat *dk);
void list_dgroup(const dsk_stat *dk);   // into the recording file
void dgroup_record_lines(FILE *out, const dsk_stat *now, const dsk_stat *before,
                         double elapsed, const char *tag);
int draw_dgroup(WINDOW *pad, const dsk_stat *now, const dsk_stat *before, double elapsed);
void dgroup_reset();   // forgets every group (tests)
