// Whole /proc/partitions texts, headings first.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_lines.h"
#include "stats/disk/disk.h"

// Parses the input into a table of eight records, then traps if the count leaves 0 to 8 or a
// returned record has a dk_time other than zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<dsk_stat> table(8);
    int n = parse_partitions(text.data(), table.data(), (int)table.size());
    if (n < 0 || n > (int)table.size())
        __builtin_trap();
    for (int i = 0; i < n; i++)
        if (table[(size_t)i].dk_time != 0)
            __builtin_trap();
    return 0;
}
