// Whole /proc/diskstats texts, and each line on its own.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_lines.h"
#include "stats/disk/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<dsk_stat> table(8);
    dsk_stat one{};
    parse_diskstats_line(text.c_str(), &one);
    if (one.dk_name[sizeof one.dk_name - 1] != '\0')
        __builtin_trap();
    int n = parse_diskstats(text.data(), table.data(), (int)table.size());
    if (n < 0 || n > (int)table.size())
        __builtin_trap();
    return 0;
}
