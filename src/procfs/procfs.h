// The one place that opens kernel files, and the cache of nine /proc files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>

enum {
    PROC_CPUINFO = 0,
    PROC_STAT,
    PROC_VERSION,
    PROC_MEMINFO,
    PROC_UPTIME,
    PROC_LOADAVG,
    PROC_NFS,
    PROC_NFSD,
    PROC_VMSTAT,
    PROC_FILES
};

struct proc_file {
    FILE *fp;
    const char *filename;
    int lines;                 // line feeds found in the last read
    std::vector<char *> line;  // line[i] points into buf; line[lines] is the tail
    std::vector<char> buf;     // grows to hold the whole file
    int read_this_interval;
    unsigned long generation;  // successful reads so far: tells fresh text from kept text
    double read_time;          // reading_clock() of the last successful read
    int read_loop;             // snapshot number of that read
};

extern proc_file proc[PROC_FILES];

void proc_init();
void proc_read(int num);
void proc_new_interval();   // clears every read_this_interval mark

// Every kernel path goes through these, so KELP_ROOT applies everywhere.
// Opens never block, and anything but a regular file (a FIFO, a device) in a
// tree under KELP_ROOT is refused as unreadable.
std::string kelp_path(const char *path);
FILE *kelp_fopen(const char *path);          // read-only, close-on-exec
int kelp_open(const char *path);             // read-only fd, close-on-exec
DIR *kelp_opendir(const char *path);
bool kelp_exists(const char *path);
// A file below /proc by its path relative to it ("123/stat"), opened from a
// descriptor of /proc kelp keeps, so the path walk starts there.
int kelp_open_proc(const char *relative);

// Descriptors kelp may have open at once: its soft limit, raised toward the
// hard one when `wanted` is more. Commands kelp starts get the limit kelp
// started with: fd_limit_lower() just before starting one (in a forked
// child, or in kelp around a spawn, then fd_limit_raise(0)).
long fd_limit_raise(long wanted);
void fd_limit_lower();

// Whole-file reads stop here, far above any real kernel file.
constexpr size_t KERNEL_FILE_LIMIT = (size_t)64 << 20;
// Reads the whole of an open descriptor from its current offset into buf
// (grown as needed, NUL-terminated); returns the bytes read. At most
// KERNEL_FILE_LIMIT bytes, with one message in the run when a file is longer.
size_t read_whole(int fd, std::vector<char> &buf);
// How a read of a kernel file ends.
enum read_end {
    // Read until read gives 0: files of records of any length (cpuinfo).
    READ_TO_ZERO,
    // Files the kernel writes a record at a time, a page or more per read
    // (vmstat, diskstats, net/dev): a read that leaves most of a page unused
    // is the end, as no record of theirs is that long.
    READ_RECORDS,
    // Files the kernel writes whole at each read (and regular files): a short
    // read is the end.
    READ_ONCE,
};
// The same from offset 0 with pread, so a kept descriptor needs no seek.
size_t read_from_start(int fd, std::vector<char> &buf, read_end end = READ_RECORDS);
// A /proc/stat text split into lines starts with a total line of at least
// four tick values and a per-CPU line with values; anything else (empty,
// garbage, the total line alone) is a failed read.
bool stat_lines_usable(const std::vector<char *> &line, int lines);
// Opens, reads whole and closes; false when the file cannot be opened.
bool kelp_read_file(const char *path, std::vector<char> &buf, size_t *len = nullptr);

// A kernel file kept open between intervals and read again from the start
// (reopened at every read with KELPBUG1, and when another tree is chosen).
struct kept_file {
    const char *path;
    int fd = -1;
    std::string opened;   // the rooted path fd has open
};
// The whole file into buf (NUL-terminated), *len its length; false when it
// cannot be opened or reads nothing.
bool kept_read(kept_file &f, std::vector<char> &buf, size_t *len, read_end end);
void kept_close(kept_file &f);
