// /proc/<pid>/statm texts: the fast scan must agree with sscanf.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "stats/process/process.h"

// Runs the input text through both statm parsers and traps when their results differ, or when both
// return 1 but the filled records are not identical.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    procsinfo fast, slow;
    // Zeroing covers padding as well, so memcmp cannot trip over bytes neither parser wrote.
    memset(&fast, 0, sizeof fast);
    memset(&slow, 0, sizeof slow);
    int a = parse_proc_statm(text.c_str(), &fast, nullptr);
    int b = parse_proc_statm_sscanf(text.c_str(), &slow);
    if (a != b || (a == 1 && memcmp(&fast, &slow, sizeof fast) != 0))
        __builtin_trap();
    return 0;
}
