// Whole /proc/diskstats texts, and each line on its own; the records then
// placed by name after an earlier snapshot and written as DISK* lines, which
// must never carry more fields than their header line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_lines.h"
#include "kelp/kelp.h"
#include "stats/disk/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<dsk_stat> table(8), earlier(2);
    dsk_stat one{};
    parse_diskstats_line(text.c_str(), &one);
    if (one.dk_name[sizeof one.dk_name - 1] != '\0')
        __builtin_trap();
    int n = parse_diskstats(text.data(), table.data(), (int)table.size());
    if (n < 0 || n > (int)table.size())
        __builtin_trap();

    disks_per_line = 3;
    extended_disk = 1;
    disk_mode = 2;
    item_table items;
    disk_places_of before, now;
    snprintf(earlier[0].dk_name, sizeof earlier[0].dk_name, "%s", "sda");
    snprintf(earlier[1].dk_name, sizeof earlier[1].dk_name, "%s", "vda");
    disk_place(items, before, earlier.data(), 2);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    disk_header_lines(out, items);
    disk_place(items, now, table.data(), n);
    disk_record_lines(out, {&items, table.data(), &now, earlier.data(), &before, 2.0}, "T0002");
    fclose(out);
    // Line by line: a header line (second field not a snapshot tag) sets the
    // fields of its tag; a data line has at most that many.
    std::vector<std::pair<std::string, int>> headers;
    for (char *line = buf; line && *line;) {
        char *nl = strchr(line, '\n');
        if (!nl)
            __builtin_trap();   // every line ends
        *nl = '\0';
        int fields = 1;
        for (char *c = line; *c; c++)
            fields += *c == ',';
        char *comma = strchr(line, ',');
        if (!comma)
            __builtin_trap();
        std::string tag(line, (size_t)(comma - line));
        bool header = strncmp(comma + 1, "T0002", 5) != 0;
        bool found = false;
        for (auto &h : headers)
            if (h.first == tag) {
                found = true;
                if (header)
                    h.second = fields;
                else if (fields > h.second)
                    __builtin_trap();
            }
        if (!found) {
            if (!header)
                __builtin_trap();
            headers.push_back({tag, fields});
        }
        line = nl + 1;
    }
    free(buf);
    return 0;
}
