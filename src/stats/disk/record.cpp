// DISK* lines of the recording file: one value per disk, split into groups of
// disks_per_line disks, each further group with its own tag suffix.
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "stats/cpu/cpu.h"
#include "stats/disk/disk.h"

const char *dskgrp(int i)
{
    static char suffix[16];
    int g = (int)((float)i / (float)disks_per_line);
    if (g == 0)
        return "";
    if (g > 15)
        return "Too-Many-Disks";
    snprintf(suffix, sizeof suffix, "%d", g);
    return suffix;
}

namespace {

enum kind { BUSY, READ, WRITE, XFER, BSIZE, READS, WRITES, KINDS };

struct kind_text {
    const char *tag;
    const char *description;
    const char *rrd;   // rrd file base name; null: no rrd form
};

const kind_text kinds[KINDS] = {
    {"DISKBUSY", "Disk %Busy", "diskbusy"},
    {"DISKREAD", "Disk Read KB/s", "diskread"},
    {"DISKWRITE", "Disk Write KB/s", "diskwrite"},
    {"DISKXFER", "Disk transfers per second", "diskxfer"},
    {"DISKBSIZE", "Disk Block Size", "diskbsize"},
    {"DISKREADS", "Disk Rd/s", nullptr},
    {"DISKWRITES", "Disk Wrt/s", nullptr},
};

bool extended_kinds()
{
    return extended_disk && disk_mode == 2;
}

double value(int k, const dsk_stat &now, const dsk_stat &before, double elapsed)
{
    switch (k) {
    case BUSY:
        return disk_rate(now.dk_time, before.dk_time, elapsed);
    case READ:
        return disk_rate(now.dk_rkb, before.dk_rkb, elapsed);
    case WRITE:
        return disk_rate(now.dk_wkb, before.dk_wkb, elapsed);
    case XFER:
        return disk_rate(now.dk_xfers, before.dk_xfers, elapsed);
    case BSIZE: {
        uint64_t xfers = disk_delta(now.dk_xfers, before.dk_xfers);
        if (xfers == 0)
            return 0.0;
        double kb = (double)disk_delta(now.dk_rkb, before.dk_rkb) +
                    (double)disk_delta(now.dk_wkb, before.dk_wkb);
        return kb / (double)xfers;
    }
    case READS:
        return disk_rate(now.dk_reads, before.dk_reads, elapsed);
    default:
        return disk_rate(now.dk_writes, before.dk_writes, elapsed);
    }
}

void put(FILE *out, const char *s)
{
    fputs_unlocked(s, out);
}

// ",%.1f" (":%.1f" for rrd) of v.
void put_value(FILE *out, char sep, double v)
{
    char text[48];
    text[0] = sep;
    char *end = format_tenths(text + 1, v);
    fwrite_unlocked(text, 1, (size_t)(end - text), out);
}

} // namespace

void disk_header_lines(FILE *out, const dsk_stat *dk, int n)
{
    int count = extended_kinds() ? KINDS : READS;
    for (int k = 0; k < count; k++) {
        for (int i = 0; i < n; i++) {
            if (i % disks_per_line == 0) {
                put(out, "\n");
                put(out, kinds[k].tag);
                put(out, dskgrp(i));
                put(out, ",");
                put(out, kinds[k].description);
                put(out, " ");
                put(out, run_name);
            }
            put(out, ",");
            put(out, dk[i].dk_name);
        }
    }
    put(out, "\n");
}

void disk_record_lines(FILE *out, const dsk_stat *now, const dsk_stat *before, int n,
                       double elapsed, const char *tag)
{
    int count = extended_kinds() ? KINDS : READS;
    for (int k = 0; k < count; k++) {
        bool rrd = show_rrd && kinds[k].rrd;
        char sep = rrd ? ':' : ',';
        for (int i = 0; i < n; i++) {
            if (i % disks_per_line == 0) {
                if (k != BUSY || i != 0)
                    put(out, "\n");
                if (rrd) {
                    put(out, "rrdtool update ");
                    put(out, kinds[k].rrd);
                    put(out, dskgrp(i));
                    put(out, ".rrd ");
                } else {
                    put(out, kinds[k].tag);
                    put(out, dskgrp(i));
                    put(out, ",");
                }
                put(out, tag);
            }
            double v = value(k, now[i], before[i], elapsed);
            if (k == BUSY && (v > 100.0 || v < 0.0))
                put(out, rrd ? ":U" : ",101.00");   // an estimate past 100 is no number
            else
                put_value(out, sep, v);
        }
    }
    put(out, "\n");
}
