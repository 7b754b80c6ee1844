// The mount table, through the system's reader, into the file-system table.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "stats/fs/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *f = fmemopen(text.data(), text.size() ? text.size() : 1, "r");
    if (!f)
        return 0;
    static struct jfs table[JFS_MAX + 1];
    memset(table, 0, sizeof table);
    int n = jfs_read_mounts(f, table, JFS_MAX);
    fclose(f);
    if (n < 0 || n > JFS_MAX || table[JFS_MAX].name[0])
        __builtin_trap();
    for (int i = 0; i < n; i++)
        if (strlen(table[i].name) > 63 || strlen(table[i].device) > 63 || strlen(table[i].type) > 8)
            __builtin_trap();
    return 0;
}
