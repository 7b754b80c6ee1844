// /proc/stat CPU lines: the tick values after the label word, read as strtoll
// reads them.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_lines.h"
#include "stats/cpu/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string line(reinterpret_cast<const char *>(data), size);
    cpu_stat rec{};
    parse_cpu_line(line.c_str(), 4, &rec);
    int got = parse_cpu_line(line.c_str(), 8, &rec);

    // The same line through strtoll: the label runs to the first blank.
    const char *s = line.c_str();
    while (*s && !isspace((unsigned char)*s))
        s++;
    long long v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int want = 0;
    for (; want < 8; want++) {
        char *end;
        v[want] = strtoll(s, &end, 10);
        if (end == s)
            break;
        s = end;
    }
    for (int i = want; i < 8; i++)
        v[i] = 0;
    int64_t values[8] = {(int64_t)((uint64_t)rec.user - (uint64_t)rec.nice), rec.nice, rec.sys,
                         rec.idle, rec.wait, rec.irq, rec.softirq, rec.steal};
    if (got != want)
        abort();
    for (int i = 0; i < 8; i++)
        if (values[i] != v[i])
            abort();
    return 0;
}
