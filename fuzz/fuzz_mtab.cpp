// The mount table, with its octal escapes, into the file-system table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_lines.h"
#include "stats/fs/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    static std::vector<jfs> table;
    int n = jfs_parse_mounts(reinterpret_cast<const char *>(data), size, table, JFS_MAX);
    if (n < 0 || n > JFS_MAX || (size_t)n != table.size())
        __builtin_trap();
    for (const jfs &e : table) {
        if (strlen(e.name) > 63 || strlen(e.device) > 63 || strlen(e.type) > 8)
            __builtin_trap();
        // The whole mount point is kept, and is never longer than its line.
        if (e.path.empty() || e.path.size() > size || e.path.compare(0, strlen(e.name), e.name) != 0)
            __builtin_trap();
    }
    return 0;
}
