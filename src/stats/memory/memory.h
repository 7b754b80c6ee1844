// /proc/meminfo and /proc/vmstat records, their parsers, pads and recording lines.
#pragma once

#include <cstdint>
#include <cstdio>

// One read of /proc/meminfo, in KB (huge page counts in pages); -1 = key absent.
struct mem_stat {
    int64_t memtotal;
    int64_t memfree;
    int64_t memshared;
    int64_t buffers;
    int64_t cached;
    int64_t swapcached;
    int64_t active;
    int64_t inactive;
    int64_t hightotal;
    int64_t highfree;
    int64_t lowtotal;
    int64_t lowfree;
    int64_t swaptotal;
    int64_t swapfree;
    int64_t dirty;
    int64_t writeback;
    int64_t mapped;
    int64_t slab;
    int64_t committed_as;
    int64_t pagetables;
    int64_t hugetotal;   // pages
    int64_t hugefree;    // pages
    int64_t hugesize;    // KB
    // Today's kernels: the detail line
    int64_t memavailable;
    int64_t shmem;
    int64_t sreclaimable;
    int64_t sunreclaim;
    int64_t anonpages;
    int64_t kernelstack;
    int64_t commitlimit;
};

// 37 counters of /proc/vmstat, each filled from the line keyed by its own name;
// -1 = key absent. Six levels first, then event counters.
struct vm_stat {
    int64_t nr_dirty;
    int64_t nr_writeback;
    int64_t nr_unstable;
    int64_t nr_page_table_pages;
    int64_t nr_mapped;
    int64_t nr_slab;
    int64_t pgpgin;
    int64_t pgpgout;
    int64_t pswpin;
    int64_t pswpout;
    int64_t pgalloc_high;
    int64_t pgalloc_normal;
    int64_t pgalloc_dma;
    int64_t pgfree;
    int64_t pgactivate;
    int64_t pgdeactivate;
    int64_t pgfault;
    int64_t pgmajfault;
    int64_t pgrefill_high;
    int64_t pgrefill_normal;
    int64_t pgrefill_dma;
    int64_t pgsteal_high;
    int64_t pgsteal_normal;
    int64_t pgsteal_dma;
    int64_t pgscan_kswapd_high;
    int64_t pgscan_kswapd_normal;
    int64_t pgscan_kswapd_dma;
    int64_t pgscan_direct_high;
    int64_t pgscan_direct_normal;
    int64_t pgscan_direct_dma;
    int64_t pginodesteal;
    int64_t slabs_scanned;
    int64_t kswapd_steal;
    int64_t kswapd_inodesteal;
    int64_t pageoutrun;
    int64_t allocstall;
    int64_t pgrotated;
    // Today's names, for the columns above that they fill and the reclaim line
    int64_t nr_slab_reclaimable;
    int64_t nr_slab_unreclaimable;
    int64_t allocstall_zones;     // sum of the allocstall_<zone> lines
    int64_t pgsteal_kswapd;
    int64_t pgsteal_direct;
    int64_t pgscan_kswapd;
    int64_t pgscan_direct;
    int64_t pgrefill;
    int64_t compact_stall;
    int64_t oom_kill;
    int64_t workingset_refault;   // file pages, before the anon and file split
    int64_t workingset_refault_anon;
    int64_t workingset_refault_file;
};

struct lparcfg_info;

// ---- /proc/meminfo (meminfo.cpp) ----

// Value of the first of `n` lines that begins with `key`, or -1.
long mem_search(char *const *line, int n, const char *key);
// The same for a whole key: the line must go on with ':' after it.
long mem_search_whole(char *const *line, int n, const char *key);
// Every field of *m from the lines, in one pass with mem_search's results
// (mem_search_whole's for the keys of today's kernels, MemAvailable on).
void mem_parse(char *const *line, int n, mem_stat *m);
// The complete lines of a cache entry, with the text after the last line feed
// when the file does not end with one.
int proc_line_count(int num);
// mem_search over the cached /proc/meminfo lines.
long proc_mem_search(const char *key);

extern long huge_peak;
extern int first_huge;

// Free share in percent: 0 without dividing when nothing is free.
double free_percent(int64_t free, int64_t total);
void mem_record_line(FILE *out, const char *tag, const mem_stat &m);
void memzms_record_line(FILE *out, const char *tag, const lparcfg_info &lpar, double secs);
extern int memzms_header_done;   // the MEMZMS header line is in the file
// The header line first when it is still due.
void huge_record_line(FILE *out, const char *tag, const mem_stat &m);
// Free huge pages clamped to 0..total.
int64_t huge_free_pages(int64_t free, int64_t total);

// The MEMDETAIL line: today's memory figures in MB, -1.0 for a key the
// kernel does not have; its header comes before the first one written.
extern int first_memdetail;
bool memdetail_has_values(const mem_stat &m);   // the kernel has MemAvailable
void memdetail_header_line(FILE *out);
void memdetail_record_line(FILE *out, const char *tag, const mem_stat &m);

// ---- /proc/vmstat (vmstat.cpp) ----

// Value of the first of `n` lines whose first word is `key`, or -1; a line
// with the key but no number gets the "unexpected format" message.
int64_t vm_search(char *const *line, int n, const char *key);
// Every field of *v from the lines, in one pass with vm_search's results
// (allocstall_zones with vm_prefix_sum's).
void vm_parse(char *const *line, int n, vm_stat *v);
// Sum of the numbers of the lines whose first word is `prefix` and more; -1
// when there is none.
int64_t vm_prefix_sum(char *const *line, int n, const char *prefix);
// Columns whose counter today's kernels name differently, filled from those
// names when the old one is absent: nr_slab from the two slab counters,
// allocstall from the per-zone stalls, kswapd_steal from pgsteal_kswapd.
void vm_fill_today(vm_stat *v);
// The kernel has today's reclaim counters (the VMRECLAIM line).
bool vm_has_reclaim(const vm_stat &v);
// vm_search over the cached /proc/vmstat lines.
int64_t get_vm_value(const char *key);

// now - before without overflow (counters are signed and unclamped).
int64_t vm_delta(int64_t now, int64_t before);
void vm_header_line(FILE *out);
void vm_record_line(FILE *out, const char *tag, const vm_stat &now, const vm_stat &before);

// The VMRECLAIM line: reclaim, stalls, OOM kills and refaults per second over
// `secs` (0: no rates yet); a counter the kernel lacks is an empty field (U).
// Its header comes before the first one written.
extern int first_vmreclaim;
void vmreclaim_header_line(FILE *out);
void vmreclaim_record_line(FILE *out, const char *tag, const vm_stat &now, const vm_stat &before,
                           double secs);
// Change per second; false for a counter absent now (no value). No earlier
// value, no time, or a counter that went down: 0.
bool vm_rate(int64_t now, int64_t before, double secs, double *rate);
