// The sections of kelp, in the loop's fixed order: one table entry each, with
// its guard and its hooks. The loop, the header block and the peak reset walk
// the table; each hook lives in its section's own src/stats/<x>/ files.
#pragma once

#include <cstddef>
#include <cstdio>

#include "stats/cpu/cpu.h"

// Index of each section in `sections`, in the loop's order. Snapshots keep a
// reading time per section (data::read).
enum section_id {
    SEC_VERBOSE,
    SEC_HELP,
    SEC_MACHINE,
    SEC_LONGTERM,
    SEC_CPU,
    SEC_LPAR,
    SEC_MEMORY,
    SEC_LARGE,
    SEC_VM,
    SEC_KERNEL,
    SEC_PRESSURE,
    SEC_NFS,
    SEC_NET,
    SEC_NETERROR,
    SEC_JFS,
    SEC_DISK,
    SEC_DGROUP,
    SEC_TOP,
    SECTION_COUNT
};

struct section {
    const char *name;
    bool (*guard)();               // the section runs this interval; null: never runs
    void (*first_sample)();        // start-up sample, both modes (the hook checks the mode)
    void (*header)(FILE *out);     // header lines of the recording file
    int header_rank;               // place in the header block (1 first); 0: no header hook
    void (*run)();                 // the interval's work: read, then draw or write
    void (*peaks_reset)();         // key 0
};

extern const section sections[SECTION_COUNT];

// The table walked for each purpose.
void sections_first_sample();
void sections_run();
void sections_header(FILE *out);
void sections_peaks_reset();

// ---- each section's hooks ----

// ident: machine details, release detection
void find_release();
void section_machine();

// lpar: partition data; returns > 0 when the data are available
int proc_lparcfg();
// What the last read found, without reading again (reads only when none was
// tried yet): the header block uses the start-up reading.
int lpar_available();
void lpar_first_sample();    // data-collect mode only
void section_lpar();
void lpar_header(FILE *out);  // reads the partition data; shared partitions only
int smt_mode_value();          // 0 when no partition data
int lpar_cmo_enabled();
void lpar_loop_start();      // before the first interval: the timebase is unknown
void lpar_new_interval();    // from switcher: partition data may be read again

// memory
void proc_mem();
int read_vmstat();   // 1, or -1 when /proc/vmstat could not be read
void mem_first_sample();   // data-collect mode only
void vm_first_sample();    // data-collect mode only
void section_memory();
void section_large();
void section_vm();
void mem_headers(FILE *out);   // MEM, then MEMZMS with CMO on
void mem_header(FILE *out);
void memzms_header(FILE *out); // reads the partition data; only with CMO on
void huge_peak_reset();

// pressure stall information
void pressure_first_sample();   // data-collect mode only
void section_pressure();

// net and NFS
void proc_net();
void net_first_sample();
void section_nfs();
void section_net();
void net_error_watch();   // every interval, after the network section
void net_headers(FILE *out);
void net_peaks_reset();

// file systems
void section_jfs();
void jfs_header(FILE *out);
void jfs_load(int load);

// disks and disk groups
extern int disks;
void proc_disk(double elapsed);
void section_disk();
void section_dgroup();
void disk_headers(FILE *out);
void dgroup_headers(FILE *out);
void disk_peaks_reset();
void disk_first_sample();   // allocate, first proc_disk, load the group file

// processes
void process_first_sample(); // count processes, allocate the tables
void section_top();
void top_headers(FILE *out);  // only while the top processes are on
void args_load();

// configuration capture of the recording file
void config_capture(FILE *out);

// lpar: physical CPU text of the CPU pad (row 1, column 29) for a shared-processor
// partition; returns 1 with the text in buf when there is one to show.
int lpar_phys_cpu_text(char *buf, size_t size, double elapsed);
