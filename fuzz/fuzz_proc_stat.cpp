// /proc/<pid>/stat texts: the fast scan must agree with sscanf on every text
// it accepts, and the name must stay inside its field.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "stats/process/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    procsinfo fast, slow;
    memset(&fast, 0, sizeof fast);
    memset(&slow, 0, sizeof slow);
    int a = parse_proc_stat(text.c_str(), &fast, nullptr);
    int b = parse_proc_stat_sscanf(text.c_str(), &slow);
    if (a != b)
        __builtin_trap();
    if (a == 1 && memcmp(&fast, &slow, sizeof fast) != 0)
        __builtin_trap();
    if (memchr(fast.pi_comm, '\0', sizeof fast.pi_comm) == nullptr)
        __builtin_trap();
    return 0;
}
