// The disk and disk group sections of the loop, and the start-up disk sample.
#include <cstdlib>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/disk/disk.h"

void disk_first_sample()
{
    // Sized for the diskmax of the command line, once.
    for (data &d : database) {
        free(d.dk);
        d.dk = nullptr;
    }
    disk_alloc();
    if (disk_mode <= 1)
        proc_read(PROC_STAT);
    proc_disk(0.0);
    // The first sample's records are the first columns, in order, so the
    // group file's names resolve to the disks found at start.
    load_dgroup(disk_items);
}

void disk_peaks_reset()
{
    disk_busy_peak.assign(disk_busy_peak.size(), 0.0);
    disk_rate_peak.assign(disk_rate_peak.size(), 0.0);
}

disk_pair disk_now()
{
    return {&disk_items, p->dk, &disk_places[snapshot_index(p)], q->dk,
            &disk_places[snapshot_index(q)], reading_elapsed(SEC_DISK)};
}

void section_disk()
{
    if (disk_mode <= 1)
        proc_read(PROC_STAT);   // the disk_io line comes from the cached copy
    proc_disk(elapsed);
    disk_pair d = disk_now();
    if (!cursed) {
        disk_record_lines(fp, d, timestamp(loop, timer));
        return;
    }
    if (show_diskmap)
        place_pad(padmap, draw_diskmap(padmap, d));
    if (show_verbose)
        draw_verbose_disk(padverb, d);
    if (show_disk)
        place_pad(paddisk, draw_disk_pad(paddisk, show_disk, d));
}

void section_dgroup()
{
    disk_alloc();
    disk_pair d = disk_now();
    if (cursed) {
        if (show_dgroup)
            place_pad(paddg, draw_dgroup(paddg, d));
    } else if (dgroup_loaded == 2) {
        dgroup_record_lines(fp, d, timestamp(loop, timer));
    }
}

void disk_headers(FILE *out)
{
    disk_header_lines(out, disk_items);
}

void dgroup_headers(FILE *out)
{
    list_dgroup(out, disk_items);
}
