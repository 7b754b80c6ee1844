// /proc/net/dev: the heading lines, then one interface per line. Each line's
// hand scan is checked against the C library's scan of the same pattern.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_lines.h"
#include "kelp/kelp.h"
#include "stats/disk/strip.h"
#include "stats/net/net.h"

static void same_as_sscanf(const std::string &raw)
{
    std::string mine = raw, theirs = raw;
    net_stat a;
    int got = parse_net_line(mine.data(), &a);
    strip_spaces(theirs.data());
    char name[4096] = {};
    unsigned long long v[15] = {};
    int want = sscanf(theirs.c_str(),
                      "%4095s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                      "%llu %llu",
                      name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                      &v[10], &v[11], &v[12], &v[13], &v[14]);
    if (strlen(name) > 135)
        return;   // cut names: the library would read the rest of the word as numbers
    if (got != want || strcmp(a.if_name, name) != 0 || a.if_ibytes != v[0] ||
        a.if_ipackets != v[1] || a.if_ierrs != v[2] || a.if_obytes != v[8] ||
        a.if_opackets != v[9] || a.if_ocarrier != v[14])
        __builtin_trap();
}

// The file read twice as a run reads it: interfaces placed by name, at most
// NET_MAX columns; the lines written from them keep one field per column
// whatever the names hold.
static item_table table;
static item_places places[2];

static bool place(const net_stat &rec, int index, void *pl)
{
    return item_place(table, *static_cast<item_places *>(pl), index, rec.if_name) >= 0;
}

static size_t commas(const char *text, size_t len)
{
    size_t n = 0;
    for (size_t i = 0; i < len; i++)
        n += text[i] == ',';
    return n;
}

static void as_a_run(const std::string &text)
{
    item_table_reset(table);
    table.max_columns = NET_MAX;
    net_stat recs[2][NET_MAX];
    int n[2];
    for (int s = 0; s < 2; s++) {
        item_places_begin(places[s], table);
        static FILE *diag = fopen("/dev/null", "w");
        n[s] = parse_net_dev(text.data(), text.size(), recs[s], NET_MAX, diag, place, &places[s]);
        if (n[s] < 0 || n[s] > NET_MAX || places[s].records != n[s])
            __builtin_trap();
    }
    int columns = item_count(table);
    if (columns > NET_MAX || n[0] != n[1])
        __builtin_trap();
    for (int c = 0; c < columns; c++)
        if (item_at(places[1], c) != item_at(places[0], c))
            __builtin_trap();
    net_column cols[NET_MAX];
    net_columns(cols, columns, recs[1], places[1], recs[0], places[0], true, 1.0);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    snprintf(run_name, sizeof run_name, "%s", "fuzz");
    net_header_lines(out, table.names, columns / 2, columns);
    net_data_lines(out, "T0001", cols, columns / 2, columns);
    fclose(out);
    // Four lines, each its tag, its title or snapshot, two fields per
    // column and the empty one after the last comma.
    if (commas(buf, len) != 4 * (size_t)(2 + 2 * columns))
        __builtin_trap();
    size_t lines = 0;
    for (size_t i = 0; i < len; i++)
        lines += buf[i] == '\n';
    if (lines != 4)
        __builtin_trap();
    free(buf);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_stderr quiet;
    static FILE *diag = fopen("/dev/null", "w");
    std::string text(reinterpret_cast<const char *>(data), size);
    net_stat recs[NET_MAX + 1];
    memset(&recs[NET_MAX], 0x5a, sizeof recs[NET_MAX]);
    int n = parse_net_dev(text.data(), text.size(), recs, NET_MAX, diag);
    if (n < 0 || n > NET_MAX)
        __builtin_trap();
    for (int i = 0; i < n; i++)
        if (strnlen(recs[i].if_name, sizeof recs[i].if_name) == sizeof recs[i].if_name)
            __builtin_trap();
    const unsigned char *guard = reinterpret_cast<const unsigned char *>(&recs[NET_MAX]);
    for (size_t i = 0; i < sizeof recs[NET_MAX]; i++)
        if (guard[i] != 0x5a)
            __builtin_trap();
    if (n > 1)
        net_rate(recs[0], recs[1], 1.0);
    std::string line = text.substr(0, text.find('\n')).c_str();
    if (line.size() < 1024)
        same_as_sscanf(line);
    as_a_run(text);
    return 0;
}
