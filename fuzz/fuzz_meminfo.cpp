// /proc/meminfo: the one-pass parse must give what the per-key search gives.
#include <cstdlib>

#include "fuzz_lines.h"
#include "stats/memory/memory.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    fuzz_lines in(data, size);
    mem_stat m;
    mem_parse(in.line.data(), in.count(), &m);
    for (const auto &k : keys)
        if (m.*k.field != mem_search(in.line.data(), in.count(), k.key))
            abort();
    return 0;
}
