// The table of sections in the loop's order, and the walks over it.
#include "kelp/sections.h"

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "screen/screen.h"

namespace {

bool on_screen_verbose() { return show_verbose && cursed; }
bool on_screen_help() { return show_help && cursed; }
bool on_screen_machine() { return show_cpu && cursed; }
bool longterm_on() { return show_longterm != 0; }
// The verbose frame's CPU check reads the CPU records too.
bool cpu_on() { return show_smp || show_verbose; }
bool lpar_on() { return show_lpar != 0; }
bool memory_on() { return show_memory != 0; }
bool large_on() { return show_large != 0; }
bool vm_on() { return show_vm != 0; }
bool kernel_on() { return show_kernel != 0; }
// Recorded whenever the kernel has pressure files; on the screen by key.
bool pressure_on() { return show_pressure || !cursed; }
bool nfs_on() { return show_nfs != 0; }
bool net_on() { return show_net != 0; }
// Counts down on its own after the network section saw errors.
bool always() { return true; }
bool jfs_on() { return show_jfs != 0; }
// The busy map, the verbose check and the groups need the disk records.
bool disk_on() { return show_disk || show_verbose || show_diskmap || show_dgroup; }
// The group lines are recorded whenever a group file was loaded.
bool dgroup_on() { return show_dgroup || (!cursed && dgroup_loaded); }
bool top_on() { return show_top != 0; }

} // namespace

// Header ranks keep the header block in the order readers of the files know.
const section sections[SECTION_COUNT] = {
    {"verbose", on_screen_verbose, nullptr, nullptr, 0, section_verbose, nullptr},
    {"help", on_screen_help, nullptr, nullptr, 0, section_help, nullptr},
    {"machine", on_screen_machine, find_release, nullptr, 0, section_machine, nullptr},
    {"longterm", longterm_on, nullptr, nullptr, 0, section_longterm, snap_clear},
    {"cpu", cpu_on, cpu_first_sample, cpu_headers, 1, section_cpu, cpu_peaks_reset},
    {"lpar", lpar_on, lpar_first_sample, lpar_header, 8, section_lpar, nullptr},
    {"memory", memory_on, mem_first_sample, mem_headers, 2, section_memory, nullptr},
    {"large", large_on, nullptr, nullptr, 0, section_large, huge_peak_reset},
    {"vm", vm_on, vm_first_sample, nullptr, 0, section_vm, nullptr},
    {"kernel", kernel_on, kernel_first_sample, proc_header, 3, section_kernel, nullptr},
    {"pressure", pressure_on, pressure_first_sample, nullptr, 0, section_pressure, nullptr},
    {"nfs", nfs_on, nullptr, nullptr, 0, section_nfs, nullptr},
    {"net", net_on, net_first_sample, net_headers, 4, section_net, net_peaks_reset},
    {"neterror", always, nullptr, nullptr, 0, net_error_watch, nullptr},
    {"jfs", jfs_on, nullptr, jfs_header, 7, section_jfs, nullptr},
    {"disk", disk_on, disk_first_sample, disk_headers, 5, section_disk, disk_peaks_reset},
    {"dgroup", dgroup_on, nullptr, dgroup_headers, 6, section_dgroup, nullptr},
    {"top", top_on, process_first_sample, top_headers, 9, section_top, nullptr},
};

void sections_first_sample()
{
    for (const section &s : sections)
        if (s.first_sample)
            s.first_sample();
}

void sections_run()
{
    for (const section &s : sections)
        if (s.guard && s.run && s.guard())
            s.run();
}

void sections_header(FILE *out)
{
    int last = 0;
    for (const section &s : sections)
        if (s.header && s.header_rank > last)
            last = s.header_rank;
    for (int rank = 1; rank <= last; rank++)
        for (const section &s : sections)
            if (s.header && s.header_rank == rank)
                s.header(out);
}

void sections_peaks_reset()
{
    for (const section &s : sections)
        if (s.peaks_reset)
            s.peaks_reset();
}
