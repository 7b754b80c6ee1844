// The disk_io line of old /proc/stat files.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_lines.h"
#include "stats/disk/disk.h"

// Feeds the input as a single line to the parser with room for four records, and traps unless it
// returns -1 to 4.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string line(reinterpret_cast<const char *>(data), size);
    std::vector<dsk_stat> table(4);
    int n = parse_disk_io(line.c_str(), table.data(), (int)table.size());
    if (n < -1 || n > (int)table.size())
        __builtin_trap();
    return 0;
}
