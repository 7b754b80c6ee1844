// File-system usage: the mount table (read again when it changes), the status
// queries of the mount points (in helper processes, see query.h), the
// Filesystems pad and the JFSFILE lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <curses.h>

#include "kelp/items.h"

// What the last query of a mount point found.
enum jfs_status {
    JFS_UNASKED,          // not queried in this pass
    JFS_OK,
    JFS_NOT_MOUNTED,      // the mount point cannot be reached (missing, not a directory, no access)
    JFS_FAILED,           // reached, but the statistics query failed
    JFS_NOT_RESPONDING,   // no answer within the pass's time limit
};

// The block counts of one file system, in units of its fragment size.
struct jfs_usage {
    unsigned long long blocks;
    unsigned long long bfree;   // free, counting the blocks reserved for the superuser
    unsigned long long frsize;  // bytes per block
};

struct jfs {
    char name[64];     // mount point, at most 63 characters
    char device[64];   // source as the mount table names it, at most 63
    char type[64];     // at most 8 characters
    // The whole mount point, decoded: a name cut to its field would name
    // another place, or none.
    std::string path;
    int status;        // jfs_status of the last pass
    jfs_usage usage;   // valid when status is JFS_OK
};

constexpr int JFS_MAX = 128;
// The mount table as last read, in its order, at most JFS_MAX entries.
extern std::vector<jfs> jfs_table;

// Entries of a mount-table text ("source dir type options freq pass" per
// line, octal escapes such as \040 decoded) into table, at most max; blank
// and comment lines and lines without a mount point are skipped.
int jfs_parse_mounts(const char *text, size_t len, std::vector<jfs> &table, int max);

// Reads the mount table when it changed since the last read (always with
// KELPBUG1); true when it was read. A table that cannot be read keeps the
// entries read before.
bool jfs_refresh_table();
// Queries the entries (only those the JFSFILE lines can name, with lines_only)
// and sets their status and usage; about one second at most.
void jfs_query_all(bool lines_only);
// Forgets the table, the columns and the change check (tests).
void jfs_reset();

// Not a place that holds a file system of its own (the pad's test).
bool jfs_pseudo(const char *name);
// Left out of the JFSFILE lines.
bool jfs_excluded(const char *name);

// Pad sizes in MB from the file system's own block size.
double jfs_size_mb(const jfs_usage &u);
double jfs_free_mb(const jfs_usage &u);

void jfs_pad_row(WINDOW *pad, int row, const struct jfs &e);
int draw_jfs(WINDOW *pad);   // returns the rows used

// The JFSFILE columns: one per mount point (a mount point listed twice is
// two), kept for the whole run.
extern item_table jfs_items;
// Places the entries that have a file system this pass into the columns.
void jfs_place_items();
void jfs_header_line(FILE *out);
void jfs_data_line(FILE *out, const char *tag);
