// /proc/meminfo: the one-pass parse must give what the per-key search gives
// (the whole-key search for today's keys); the detail line writes anything.
#include <cstdio>
#include <cstdlib>

#include "fuzz_lines.h"
#include "stats/memory/memory.h"

// Splits the input into lines, parses them once into a mem_stat, and aborts where a field differs
// from a separate search for its key. Two tables pair key texts with members, one for each kind of
// search. The parsed record then goes through the detail line and the free huge page calculation.
#define KEY(k, f) {k, &mem_stat::f}
static const struct {
    const char *key;
    int64_t mem_stat::*field;
} keys[] = {
    KEY("MemTotal", memtotal),   KEY("MemFree", memfree),     KEY("MemShared", memshared),
    KEY("Buffers", buffers),     KEY("Cached", cached),       KEY("SwapCached", swapcached),
    KEY("Active", active),       KEY("Inactive", inactive),   KEY("HighTotal", hightotal),
    KEY("HighFree", highfree),   KEY("LowTotal", lowtotal),   KEY("LowFree", lowfree),
    KEY("SwapTotal", swaptotal), KEY("SwapFree", swapfree),   KEY("Dirty", dirty),
    KEY("Writeback", writeback), KEY("Mapped", mapped),       KEY("Slab", slab),
    KEY("Committed_AS", committed_as), KEY("PageTables", pagetables),
    KEY("HugePages_Total", hugetotal), KEY("HugePages_Free", hugefree),
    KEY("Hugepagesize", hugesize),
};
// Kept apart from keys because the expected value comes from mem_search_whole, so moving a row
// changes the rule it is held to.
static const struct {
    const char *key;
    int64_t mem_stat::*field;
} whole_keys[] = {
    KEY("MemAvailable", memavailable), KEY("Shmem", shmem),         KEY("SReclaimable", sreclaimable),
    KEY("SUnreclaim", sunreclaim),     KEY("AnonPages", anonpages), KEY("KernelStack", kernelstack),
    KEY("CommitLimit", commitlimit),
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    fuzz_lines in(data, size);
    // Left without initial values, so mem_parse must set each field compared below, even when its
    // key is absent.
    mem_stat m;
    mem_parse(in.line.data(), in.count(), &m);
    for (const auto &k : keys)
        if (m.*k.field != mem_search(in.line.data(), in.count(), k.key))
            abort();
    for (const auto &k : whole_keys)
        if (m.*k.field != mem_search_whole(in.line.data(), in.count(), k.key))
            abort();
    static FILE *null = fopen("/dev/null", "w");
    memdetail_record_line(null, "T0001", m);
    // With a total of 10 the result must lie in 0 to 10, whatever hugefree held; negative totals
    // are not checked.
    int64_t free = huge_free_pages(m.hugefree, m.hugetotal);
    if (m.hugetotal >= 0 && (free < 0 || free > m.hugetotal))
        abort();
    return 0;
}
