// The blank normaliser of the partitions and network readers.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "stats/disk/strip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string line(reinterpret_cast<const char *>(data), size);
    size_t before = strlen(line.c_str());
    strip_spaces(line.data());
    if (strlen(line.c_str()) > before)
        __builtin_trap();
    return 0;
}
