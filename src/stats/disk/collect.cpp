// Choosing the disk source once and reading it into the current snapshot.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/disk/disk.h"

int disks = 0;
int disk_mode = 0;

namespace {

// A kernel file held open between reads and rewound, unless reread asks
// for a fresh open every time.
struct held_file {
    const char *path;
    int fd = -1;
    std::vector<char> buf;

    // The whole file in buf (NUL-terminated); false when it cannot be opened.
    bool read()
    {
        if (fd < 0) {
            fd = kelp_open(path);
            if (fd < 0)
                return false;
        }
        read_from_start(fd, buf);
        if (reread)
            close_it();
        return true;
    }
    void close_it()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

held_file diskstats_file{"/proc/diskstats", -1, {}};
held_file partitions_file{"/proc/partitions", -1, {}};

} // namespace

double *disk_busy_peak = nullptr;
double *disk_rate_peak = nullptr;

void disk_alloc()
{
    for (data &d : database)
        if (!d.dk)
            d.dk = (dsk_stat *)calloc((size_t)diskmax, sizeof(dsk_stat));
    if (!disk_busy_peak)
        disk_busy_peak = (double *)calloc((size_t)diskmax, sizeof(double));
    if (!disk_rate_peak)
        disk_rate_peak = (double *)calloc((size_t)diskmax, sizeof(double));
}

void disk_collect_reset()
{
    disk_mode = 0;
    disks = 0;
    diskstats_file.close_it();
    partitions_file.close_it();
}

void proc_diskstats(double)
{
    if (!diskstats_file.read()) {
        error("failed to open - /proc/diskstats");
        disks = 0;
        return;
    }
    disks = parse_diskstats(diskstats_file.buf.data(), p->dk, diskmax);
}

void proc_partitions(double)
{
    if (!partitions_file.read()) {
        error("failed to open - /proc/partitions");
        disks = 0;
        return;
    }
    disks = parse_partitions(partitions_file.buf.data(), p->dk, diskmax);
}

void proc_disk_io(double)
{
    disks = 0;
    const proc_file &f = proc[PROC_STAT];
    // line[lines] is the text after the last line feed, if any.
    for (int i = 0; i <= f.lines && i < (int)f.line.size(); i++) {
        if (strncmp(f.line[i], "disk_io", 7) != 0)
            continue;
        int n = parse_disk_io(f.line[i], p->dk, diskmax);
        if (n < 0)
            exit(7);
        disks = n;
        return;
    }
}

void proc_disk(double elapsed)
{
    disk_alloc();
    if (disk_mode == 0) {
        if (kelp_exists("/proc/diskstats"))
            disk_mode = 2;
        else if (kelp_exists("/proc/partitions"))
            disk_mode = 3;
        else
            disk_mode = 1;
    }
    switch (disk_mode) {
    case 2:
        proc_diskstats(elapsed);
        break;
    case 3:
        proc_partitions(elapsed);
        break;
    default:
        proc_disk_io(elapsed);
        break;
    }
}
