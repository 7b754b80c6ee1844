// Output of ps: the listing table, the UARG line and its cleaning.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "stats/process/process.h"

// Sends the input through the table load, a lookup and the record writer, with output going to
// /dev/null, then trims, parses and cleans a second copy as a single line. It traps if the
// argument pointer leaves the line, or if cleaning lengthens the text or leaves a double blank or
// ",-".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    static FILE *sink = fopen("/dev/null", "w");
    std::string text(reinterpret_cast<const char *>(data), size);
    if (size > 0) {
        FILE *ps = fmemopen(text.data(), size, "r");
        args_load_from(ps);
        fclose(ps);
        args_lookup(1, "x");
        ps = fmemopen(text.data(), size, "r");
        args_write(sink, ps, &arglist[0], 42, 1, text.c_str());
        fclose(ps);
        arglist[0].pid = 0;
    }

    // Copying from c_str() stops at the first NUL, so size() and strlen agree for the bounds
    // check.
    std::string line = text.c_str();
    int pid;
    const char *args;
    ps_line_trim(line.data());
    // The first byte picks a column from 0 to 15: 'A' is 65 and gives 1.
    ps_line_parse(line.data(), size > 0 ? data[0] % 16 : 6, &pid, &args);
    if (args < line.c_str() || args > line.c_str() + line.size())
        __builtin_trap();
    size_t before = strlen(line.c_str());
    args_clean(line.data());
    if (strlen(line.c_str()) > before || strstr(line.c_str(), "  ") || strstr(line.c_str(), ",-"))
        __builtin_trap();
    return 0;
}
