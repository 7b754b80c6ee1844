// Disk counters from one of three kernel sources, the disk pads, the DISK*
// recording lines, and user-defined disk groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <vector>

#include <curses.h>

#include "kelp/items.h"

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
    uint64_t dk_11;         // weighted ms doing I/O (queue length x time)
    uint64_t dk_partition;  // 1 for the short four-statistic line
    uint64_t dk_blocks;
    uint64_t dk_use;
    uint64_t dk_aveq;
};

// 0 not chosen yet, 1 disk_io line of /proc/stat, 2 /proc/diskstats, 3 /proc/partitions.
extern int disk_mode;
// Highest busy percent and read + write KB/s seen on the disk pad, by column
// of the disk item table, so a peak stays with its disk.
extern std::vector<double> disk_busy_peak;
extern std::vector<double> disk_rate_peak;

// Disks matched between snapshots by name: one column per name for the whole
// run, and each snapshot buffer's places (by snapshot_index).
extern item_table disk_items;

// A snapshot's disks in the table: where each column's disk stands, and its
// device number, so a device that changed under the same name is told apart
// without going back to the records.
struct disk_places_of {
    item_places at;
    std::vector<uint64_t> device;   // by column: major:minor, or NO_DEVICE
};
constexpr uint64_t NO_DEVICE = ~(uint64_t)0;
extern disk_places_of disk_places[2];

// ---- collection (collect.cpp, parse.cpp) ----

// Allocates whatever of the two disk tables and the peak arrays is missing,
// for diskmax disks.
void disk_alloc();

// Each reader fills p's table and sets disks; false when its file could not
// be read (nothing changed then).
bool proc_diskstats(double elapsed);
bool proc_partitions(double elapsed);
bool proc_disk_io(double elapsed);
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

// Places a snapshot's records (file order) in the table.
void disk_place(item_table &t, disk_places_of &pl, const dsk_stat *dk, int n);

// ---- rates shared by the pads and the lines ----

// Two snapshots' disks side by side: each snapshot's records and their places.
struct disk_pair {
    item_table *items;
    const dsk_stat *now;          // p's records
    const disk_places_of *now_at;
    const dsk_stat *before;       // q's records
    const disk_places_of *before_at;
    double elapsed;               // seconds between the two readings; 0: no rates
};

// One disk in the pair. `now` is null while the disk is absent. A disk with
// no earlier reading to compare with (new, back after a gap, its major:minor
// changed, or no trusted reading at all) has `before` == `now`: zero changes,
// levels as read.
struct disk_match {
    const dsk_stat *now;
    const dsk_stat *before;
    bool rated;
};
inline disk_match disk_column(const disk_pair &d, int column)
{
    int pi = item_at(d.now_at->at, column);
    if (pi < 0)
        return {nullptr, nullptr, false};
    const dsk_stat *a = &d.now[pi];
    int qi = d.elapsed > 0.0 ? item_at(d.before_at->at, column) : -1;
    // Another device under the same name: its counters are not a's history.
    if (qi < 0 || d.before_at->device[(size_t)column] != d.now_at->device[(size_t)column])
        return {a, a, false};
    return {a, &d.before[qi], true};
}
// The disk of record `index` of the current snapshot, and its column.
inline disk_match disk_record(const disk_pair &d, int index, int *column = nullptr)
{
    int c = d.now_at->at.column_of[(size_t)index];
    if (column)
        *column = c;
    return disk_column(d, c);
}
inline int disk_records(const disk_pair &d) { return d.now_at->at.records; }
// The loop's pair: p and q.
disk_pair disk_now();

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

// Average service time of the interval's completed reads or writes in ms
// (their milliseconds over their count); 0.0 with none.
inline double disk_read_await(const dsk_stat &now, const dsk_stat &before)
{
    uint64_t n = disk_delta(now.dk_reads, before.dk_reads);
    return n ? (double)disk_delta(now.dk_rmsec, before.dk_rmsec) / (double)n : 0.0;
}
inline double disk_write_await(const dsk_stat &now, const dsk_stat &before)
{
    uint64_t n = disk_delta(now.dk_writes, before.dk_writes);
    return n ? (double)disk_delta(now.dk_wmsec, before.dk_wmsec) / (double)n : 0.0;
}
// Average queue length: the weighted milliseconds doing I/O over the
// interval's milliseconds.
inline double disk_queue(const dsk_stat &now, const dsk_stat &before, double elapsed)
{
    return elapsed > 0.0 ? (double)disk_delta(now.dk_11, before.dk_11) / (elapsed * 1000.0) : 0.0;
}

// ---- recording lines (record.cpp) ----

// printf's "%.2f" of v at `at`; returns the end.
char *format_hundredths(char *at, double v);
// Tag suffix of the group of disks starting at index i.
const char *dskgrp(int i);
// Every kind's header lines, naming every column so far; marks them written.
void disk_header_lines(FILE *out, item_table &t);
// The data lines of a snapshot, one field per column the header lines named
// (an absent disk's field empty, U in rrd form); the header lines come again
// first when disks were added (not in rrd form: its columns never grow).
// Nothing is written while there are no columns.
void disk_record_lines(FILE *out, const disk_pair &d, const char *tag);

// ---- pads (screen.cpp) ----

extern const char disk_busy_map_ch[];
// Map character of a busy percentage.
char disk_map_char(double busy);
// Each returns the rows its pad takes and clears disk_first_time.
int draw_diskmap(WINDOW *pad, const disk_pair &d);
void draw_verbose_disk(WINDOW *pad, const disk_pair &d);
int draw_disk_pad(WINDOW *pad, int mode, const disk_pair &d);

// ---- disk groups (group.cpp) ----

constexpr int DGROUP_MAX = 64;
constexpr int DGROUP_NAMES = 512;   // names read per line, found or not
extern int dgroup_total_groups;
extern char *dgroup_name[DGROUP_MAX];
extern int *dgroup_data;            // DGROUP_MAX x DGROUP_NAMES disk columns, -1 unused
extern int dgroup_disks[DGROUP_MAX];
extern int dgroup_total_disks;

// Copies the word at the start of `in` (letters, digits, _ - /) into out, cut
// to fit; returns the next letter or digit after the word, or the end.
const char *save_word(const char *in, char *out, size_t size);
// The same into a buffer of 1024 bytes, the size of a group-file word.
const char *save_word(const char *in, char *out);
// Reads the groups from an open file: members are disk names, kept as their
// columns in the disk table, so a group follows its disks by name.
void dgroup_read(FILE *f, const item_table &t);
void load_dgroup(const item_table &t);
void list_dgroup(FILE *out, const item_table &t);
// A group adds up the members present; its fields are empty while none is.
void dgroup_record_lines(FILE *out, const disk_pair &d, const char *tag);
int draw_dgroup(WINDOW *pad, const disk_pair &d);
void dgroup_reset();   // forgets every group (tests)
