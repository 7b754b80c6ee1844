// /proc/vmstat: the one-pass parse must give what the per-key lookup gives
// (and the summed zone stalls what the prefix sum gives); filling the old
// columns and the reclaim line take anything.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_lines.h"
#include "stats/memory/memory.h"

// Parses the input lines once with vm_parse and aborts if a field differs from a separate
// vm_search for its key. The keys table drives that comparison and the delta pass, and the parsed
// record then goes through vm_fill_today and the reclaim writer. KEY builds the text and the
// member pointer from one name, so the two cannot drift apart.
#define KEY(f) {#f, &vm_stat::f}
static const struct {
    const char *key;
    int64_t vm_stat::*field;
} keys[] = {
    KEY(nr_dirty), KEY(nr_writeback), KEY(nr_unstable), KEY(nr_page_table_pages), KEY(nr_mapped),
    KEY(nr_slab), KEY(pgpgin), KEY(pgpgout), KEY(pswpin), KEY(pswpout), KEY(pgalloc_high),
    KEY(pgalloc_normal), KEY(pgalloc_dma), KEY(pgfree), KEY(pgactivate), KEY(pgdeactivate),
    KEY(pgfault), KEY(pgmajfault), KEY(pgrefill_high), KEY(pgrefill_normal), KEY(pgrefill_dma),
    KEY(pgsteal_high), KEY(pgsteal_normal), KEY(pgsteal_dma), KEY(pgscan_kswapd_high),
    KEY(pgscan_kswapd_normal), KEY(pgscan_kswapd_dma), KEY(pgscan_direct_high),
    KEY(pgscan_direct_normal), KEY(pgscan_direct_dma), KEY(pginodesteal), KEY(slabs_scanned),
    KEY(kswapd_steal), KEY(kswapd_inodesteal), KEY(pageoutrun), KEY(allocstall), KEY(pgrotated),
    KEY(nr_slab_reclaimable), KEY(nr_slab_unreclaimable), KEY(pgsteal_kswapd), KEY(pgsteal_direct),
    KEY(pgscan_kswapd), KEY(pgscan_direct), KEY(pgrefill), KEY(compact_stall), KEY(oom_kill),
    KEY(workingset_refault), KEY(workingset_refault_anon), KEY(workingset_refault_file),
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_lines in(data, size);
    quiet_stderr quiet;
    vm_stat v, w;
    vm_parse(in.line.data(), in.count(), &v);
    for (const auto &k : keys)
        if (v.*k.field != vm_search(in.line.data(), in.count(), k.key))
            abort();
    if (v.allocstall_zones != vm_prefix_sum(in.line.data(), in.count(), "allocstall_"))
        abort();
    // Deltas of anything against anything stay defined.
    memset(&w, 0xff, sizeof w);
    // Each field of w now reads -1, so every parsed value meets a negative partner; the results
    // are dropped.
    for (const auto &k : keys)
        (void)vm_delta(v.*k.field, w.*k.field);
    // Filling a copy keeps v as parsed, so the writer gets the two records in both orders.
    vm_stat filled = v;
    vm_fill_today(&filled);
    static FILE *null = fopen("/dev/null", "w");
    vmreclaim_record_line(null, "T0001", filled, v, 2.0);
    // Still above zero, but so small that dividing 1e9 by it leaves the range of a double.
    vmreclaim_record_line(null, "T0001", v, filled, 1e-300);
    return 0;
}
