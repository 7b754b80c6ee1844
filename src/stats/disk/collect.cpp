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
unsigned long stat_generation_used = 0;   // /proc/stat text the disk_io reader last used

} // namespace

std::vector<double> disk_busy_peak;
std::vector<double> disk_rate_peak;
item_table disk_items;
disk_places_of disk_places[2];

void disk_alloc()
{
    for (data &d : database)
        if (!d.dk)
            d.dk = (dsk_stat *)calloc((size_t)diskmax, sizeof(dsk_stat));
}

void disk_collect_reset()
{
    disk_mode = 0;
    disks = 0;
    diskstats_file.close_it();
    partitions_file.close_it();
    stat_generation_used = 0;
    item_table_reset(disk_items);
    for (disk_places_of &pl : disk_places)
        pl = disk_places_of{};
    disk_busy_peak.clear();
    disk_rate_peak.clear();
}

void disk_place(item_table &t, disk_places_of &pl, const dsk_stat *dk, int n)
{
    item_places_begin(pl.at, t);
    for (int i = 0; i < n; i++)
        item_place(t, pl.at, i, dk[i].dk_name);
    pl.device.assign(pl.at.at.size(), NO_DEVICE);
    for (int i = 0; i < n; i++)
        pl.device[(size_t)pl.at.column_of[(size_t)i]] =
            (uint64_t)(uint32_t)dk[i].dk_major << 32 | (uint32_t)dk[i].dk_minor;
}

bool proc_diskstats(double)
{
    if (!diskstats_file.read()) {
        error("failed to open - /proc/diskstats");
        return false;
    }
    disks = parse_diskstats(diskstats_file.buf.data(), p->dk, diskmax);
    return true;
}

bool proc_partitions(double)
{
    if (!partitions_file.read()) {
        error("failed to open - /proc/partitions");
        return false;
    }
    disks = parse_partitions(partitions_file.buf.data(), p->dk, diskmax);
    return true;
}

bool proc_disk_io(double)
{
    // The cached /proc/stat text is kept when the file cannot be read: only a
    // text read since the last disk pass is a new reading.
    const proc_file &f = proc[PROC_STAT];
    if (f.generation == 0 || f.generation == stat_generation_used)
        return false;
    stat_generation_used = f.generation;
    disks = 0;
    // line[lines] is the text after the last line feed, if any.
    for (int i = 0; i <= f.lines && i < (int)f.line.size(); i++) {
        if (strncmp(f.line[i], "disk_io", 7) != 0)
            continue;
        int n = parse_disk_io(f.line[i], p->dk, diskmax);
        if (n < 0)
            exit(7);
        disks = n;
        return true;
    }
    return true;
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
    bool got;
    switch (disk_mode) {
    case 2:
        got = proc_diskstats(elapsed);
        break;
    case 3:
        got = proc_partitions(elapsed);
        break;
    default:
        got = proc_disk_io(elapsed);
        break;
    }
    disk_places_of &now = disk_places[snapshot_index(p)];
    if (got) {
        reading_taken(SEC_DISK);
        disk_place(disk_items, now, p->dk, disks);
        return;
    }
    // Unreadable: this interval repeats the last reading (no rates), and the
    // next one divides the change since it by the time since it.
    const disk_places_of &before = disk_places[snapshot_index(q)];
    disks = before.at.records;
    if (p != q && disks > 0)
        memcpy(p->dk, q->dk, sizeof(dsk_stat) * (size_t)disks);
    now = before;
    reading_repeated(SEC_DISK);
}
