// File-system usage: the mount table read once, descriptors on the mount
// points, the Filesystems pad and the JFSFILE lines.
#pragma once

#include <cstdio>

#include <curses.h>
#include <sys/vfs.h>

struct jfs {
    char name[64];     // mount point
    char device[64];   // source as the mount table names it
    char type[64];     // at most 8 characters
    int fd;            // open on the mount point while loaded, else -1
    int mounted;       // examined and opened at the last load
    // The whole mount point, opened and examined: a name cut to its field
    // would name another place, or none.
    char path[4096];
};

constexpr int JFS_MAX = 128;
extern struct jfs jfs[JFS_MAX];
extern int jfses;

// The statistics query, fstatfs unless a test puts its own here.
extern int (*jfs_fstatfs)(int fd, struct statfs *buf);

// Entries of an open mount table (through getmntent) into table; returns the
// number taken, at most max.
int jfs_read_mounts(FILE *mtab, struct jfs *table, int max);
// Opens (or marks not mounted) every named entry; with lines_only, only
// those the JFSFILE lines can name (the others stay not mounted).
void jfs_open_all(bool lines_only = false);
// Closes every descriptor, forgets the table (tests).
void jfs_reset();

// Not a place that holds a file system of its own (the pad's test).
bool jfs_pseudo(const char *name);
// Left out of the JFSFILE lines.
bool jfs_excluded(const char *name);

void jfs_pad_row(WINDOW *pad, int row, const struct jfs &e);
int draw_jfs(WINDOW *pad);   // returns the rows used
void jfs_header_line(FILE *out);
void jfs_data_line(FILE *out, const char *tag);
