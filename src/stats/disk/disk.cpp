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
    free(disk_busy_peak);
    free(disk_rate_peak);
    disk_busy_peak = disk_rate_peak = nullptr;
    disk_alloc();
    proc_disk(0.0);
    memcpy(q->dk, p->dk, sizeof(dsk_stat) * (size_t)disks);
    load_dgroup(p->dk);
}

void disk_peaks_reset()
{
    if (!disk_busy_peak || !disk_rate_peak)
        return;
    for (int i = 0; i < disks; i++)
        disk_busy_peak[i] = disk_rate_peak[i] = 0.0;
}

void section_disk()
{
    if (disk_mode <= 1)
        proc_read(PROC_STAT);   // the disk_io line comes from the cached copy
    proc_disk(elapsed);
    if (!cursed) {
        disk_record_lines(fp, p->dk, q->dk, disks, elapsed, timestamp(loop, timer));
        return;
    }
    if (show_diskmap)
        place_pad(padmap, draw_diskmap(padmap, p->dk, q->dk, disks, elapsed));
    if (show_verbose)
        draw_verbose_disk(padverb, p->dk, q->dk, disks, elapsed);
    if (show_disk)
        place_pad(paddisk, draw_disk_pad(paddisk, show_disk, p->dk, q->dk, disks, elapsed));
}

void section_dgroup()
{
    disk_alloc();
    if (cursed) {
        if (show_dgroup)
            place_pad(paddg, draw_dgroup(paddg, p->dk, q->dk, elapsed));
    } else if (dgroup_loaded == 2) {
        dgroup_record_lines(fp, p->dk, q->dk, elapsed, timestamp(loop, timer));
    }
}

void disk_headers(FILE *out)
{
    disk_header_lines(out, p->dk, p->dk ? disks : 0);
}

void dgroup_headers(FILE *out)
{
    list_dgroup(out, p->dk);
}
