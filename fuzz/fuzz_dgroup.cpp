// Disk group files against a small disk table, then the listing and the DG
// lines made from what was read, with one member gone in the later snapshot.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_lines.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "stats/disk/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    static dsk_stat table[4];
    static FILE *sink = fopen("/dev/null", "w");
    static const char *const names[4] = {"sda", "sdb", "dm-0", "sda1"};
    for (int i = 0; i < 4; i++)
        snprintf(table[i].dk_name, sizeof table[i].dk_name, "%s", names[i]);
    disk_mode = 2;
    extended_disk = 1;
    item_table items;
    disk_places_of before, now;
    disk_place(items, before, table, 4);
    disk_place(items, now, table + 1, 3);
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f)
        return 0;
    dgroup_read(f, items);
    fclose(f);
    if (dgroup_total_groups < 0 || dgroup_total_groups > DGROUP_MAX)
        __builtin_trap();
    list_dgroup(sink, items);
    dgroup_record_lines(sink, {&items, table + 1, &now, table, &before, 1.0}, "T0001");
    return 0;
}
