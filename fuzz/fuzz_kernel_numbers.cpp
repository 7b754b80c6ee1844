// The hand readers of the kernel counter lines, the load averages and the
// uptimes, cross-checked against the library calls they stand in for:
// sscanf("<word> %lld"), sscanf("%f") and strtod.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "stats/cpu/cpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *line = text.c_str();

    for (const char *word : {"intr", "ctxt", "procs_running"}) {
        int64_t mine = -7;
        bool got = kernel_counter_value(line, word, &mine);
        long long theirs = -7;
        std::string format = std::string(word) + " %lld";
        bool lib = sscanf(line, format.c_str(), &theirs) == 1;
        if (got != lib || (got && mine != theirs))
            abort();
    }

    const char *s = line;
    double d;
    if (scan_double(s, &d)) {
        char *end;
        double lib = strtod(line, &end);
        if (d != lib || end != s)
            abort();
    }
    s = line;
    float f;
    if (scan_float(s, &f)) {
        float lib = 0;
        int used = 0;
        if (sscanf(line, "%f%n", &lib, &used) != 1 || f != lib || line + used != s)
            abort();
    }
    return 0;
}
