// /proc/stat CPU lines: the tick values after the label word.
#include <cstdint>
#include <string>

#include "stats/cpu/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line(reinterpret_cast<const char *>(data), size);
    cpu_stat rec{};
    parse_cpu_line(line.c_str(), 8, &rec);
    parse_cpu_line(line.c_str(), 4, &rec);
    return 0;
}
