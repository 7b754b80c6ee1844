// Release text: lines of the release files and the release tool, split into entries.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_lines.h"
#include "stats/ident/ident.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *in = fmemopen(text.data(), text.size(), "r");
    if (!in)
        return 0;
    std::string entry[RELEASE_ENTRIES];
    int n = read_release(in, entry, 4);
    fclose(in);
    if (n < 0 || n > 4)
        __builtin_trap();
    for (int i = 0; i < n; i++)
        if (entry[i].size() > 68)
            __builtin_trap();
    return 0;
}
