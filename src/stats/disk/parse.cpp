// Kernel text into disk records: /proc/diskstats, /proc/partitions and the
// disk_io line of /proc/stat. No file access here.
#include <climits>
#include <cstdio>
#include <cstring>

#include "stats/disk/disk.h"
#include "stats/disk/strip.h"

namespace {

// Reads fields the way the scan formats of these files count them: blanks
// skipped, a conversion failing at the first field that does not fit, and
// -1 when the text ends before the first conversion. Thousands of devices
// make a hand scanner worth it.
struct field_scanner {
    const char *s;
    int count = 0;
    bool stopped = false;
    bool at_end = false;

    static bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    bool skip()
    {
        while (*s == ' ')   // the kernel's separator, before the general test
            s++;
        while (blank(*s))
            s++;
        if (*s == '\0') {
            at_end = true;
            stopped = true;
            return false;
        }
        return true;
    }
    // Decimal digits after an optional sign; saturates like the C library.
    bool digits(unsigned long long *v, bool *negative)
    {
        if (stopped || !skip())
            return false;
        const char *c = s;
        *negative = *c == '-';
        if (*c == '-' || *c == '+')
            c++;
        if (*c < '0' || *c > '9') {
            stopped = true;
            return false;
        }
        unsigned long long n = 0;
        bool over = false;
        // Nineteen digits always fit; only longer numbers are checked.
        for (int digits = 0; digits < 19 && *c >= '0' && *c <= '9'; c++, digits++)
            n = n * 10 + (unsigned)(*c - '0');
        for (; *c >= '0' && *c <= '9'; c++) {
            unsigned d = (unsigned)(*c - '0');
            // Constant bounds: no division per digit.
            if (n > ULLONG_MAX / 10 || (n == ULLONG_MAX / 10 && d > ULLONG_MAX % 10))
                over = true;
            else
                n = n * 10 + d;
        }
        *v = over ? ULLONG_MAX : n;
        s = c;
        count++;
        return true;
    }
    void u64(uint64_t *out)
    {
        unsigned long long v;
        bool neg;
        if (digits(&v, &neg))
            *out = neg && v != ULLONG_MAX ? (uint64_t)(0 - v) : (uint64_t)v;
    }
    void i32(int *out)
    {
        unsigned long long v;
        bool neg;
        if (!digits(&v, &neg))
            return;
        long long w = v > (unsigned long long)LLONG_MAX ? LLONG_MAX : (long long)v;
        *out = (int)(neg ? -w : w);
    }
    // A word cut to the field; the rest of a long word is passed over.
    void word(char *out, size_t size)
    {
        if (stopped || !skip())
            return;
        size_t n = 0;
        for (; *s && !blank(*s); s++)
            if (n + 1 < size)
                out[n++] = *s;
        out[n] = '\0';
        count++;
    }
    int result() const { return count == 0 && at_end ? -1 : count; }
};

void clear_record(dsk_stat *d)
{
    d->dk_name[0] = '\0';
    d->dk_major = d->dk_minor = 0;
    d->dk_reads = d->dk_rmerge = d->dk_rmsec = d->dk_rkb = 0;
    d->dk_writes = d->dk_wmerge = d->dk_wmsec = d->dk_wkb = 0;
    d->dk_time = d->dk_inflight = d->dk_11 = 0;
}

void sizes(dsk_stat *d)
{
    d->dk_rkb /= 2;   // 512-byte sectors
    d->dk_wkb /= 2;
    d->dk_xfers = d->dk_reads + d->dk_writes;
    d->dk_bsize = d->dk_xfers ? (d->dk_rkb + d->dk_wkb) / d->dk_xfers * 1024 : 0;
}

// The next line of a whole-file buffer, NUL-terminated in place; *had_nl tells
// whether it ended in a line feed. Null at the end of the text.
char *next_line(char *&at, bool *had_nl)
{
    if (*at == '\0')
        return nullptr;
    char *line = at;
    char *nl = strchr(at, '\n');
    *had_nl = nl != nullptr;
    if (nl) {
        *nl = '\0';
        at = nl + 1;
    } else {
        at += strlen(at);
    }
    return line;
}

} // namespace

int parse_diskstats_line(const char *line, dsk_stat *d)
{
    clear_record(d);
    field_scanner f{line};
    f.i32(&d->dk_major);
    f.i32(&d->dk_minor);
    f.word(d->dk_name, sizeof d->dk_name);
    f.u64(&d->dk_reads);
    f.u64(&d->dk_rmerge);
    f.u64(&d->dk_rkb);
    f.u64(&d->dk_rmsec);
    f.u64(&d->dk_writes);
    f.u64(&d->dk_wmerge);
    f.u64(&d->dk_wkb);
    f.u64(&d->dk_wmsec);
    f.u64(&d->dk_inflight);
    f.u64(&d->dk_time);
    f.u64(&d->dk_11);
    int n = f.result();
    if (n == 7) {
        // Early partition line: reads, sectors read, writes, sectors written.
        d->dk_wkb = d->dk_rmsec;
        d->dk_writes = d->dk_rkb;
        d->dk_rkb = d->dk_rmerge;
        d->dk_rmerge = 0;
        d->dk_rmsec = 0;
        d->dk_partition = 1;
    } else if (n == 14) {
        d->dk_partition = 0;
    }
    sizes(d);
    d->dk_time = (uint64_t)((double)d->dk_time / 10.0);   // ms to hundredths
    return n;
}

int parse_diskstats(char *text, dsk_stat *table, int max)
{
    int i = 0;
    char *at = text;
    bool had_nl;
    while (i < max) {
        char *line = next_line(at, &had_nl);
        if (!line)
            break;
        int n = parse_diskstats_line(line, &table[i]);
        if (n != 7 && n != 14)
            fprintf(stderr, "disk sscanf wanted 14 but returned=%d line=%s%s\n", n, line,
                    had_nl ? "\n" : "");
        if (table[i].dk_xfers != 0)
            i++;   // never-used devices leave their slot to the next line
    }
    return i;
}

int parse_partitions_line(char *line, dsk_stat *d)
{
    clear_record(d);
    d->dk_blocks = d->dk_use = d->dk_aveq = 0;
    strip_spaces(line);
    field_scanner f{line};
    f.i32(&d->dk_major);
    f.i32(&d->dk_minor);
    f.u64(&d->dk_blocks);
    f.word(d->dk_name, sizeof d->dk_name);
    f.u64(&d->dk_reads);
    f.u64(&d->dk_rmerge);
    f.u64(&d->dk_rkb);
    f.u64(&d->dk_rmsec);
    f.u64(&d->dk_writes);
    f.u64(&d->dk_wmerge);
    f.u64(&d->dk_wkb);
    f.u64(&d->dk_wmsec);
    f.u64(&d->dk_inflight);
    f.u64(&d->dk_use);
    f.u64(&d->dk_aveq);
    sizes(d);
    d->dk_time = 0;   // this source has no busy time
    return f.result();
}

int parse_partitions(char *text, dsk_stat *table, int max)
{
    char *at = text;
    bool had_nl;
    if (!next_line(at, &had_nl) || !next_line(at, &had_nl))
        return 0;
    int i = 0;
    while (i < max) {
        char *line = next_line(at, &had_nl);
        if (!line)
            break;
        parse_partitions_line(line, &table[i]);
        i++;
    }
    return i;
}

const char *proc_find_sb(const char *s)
{
    for (; *s; s++)
        if (s[0] == ' ' && s[1] == '(')
            return s;
    return nullptr;
}

char *proc_find_sb(char *s)
{
    return const_cast<char *>(proc_find_sb(static_cast<const char *>(s)));
}

int parse_disk_io(const char *line, dsk_stat *table, int max)
{
    int entries = 0;
    if (strlen(line) > 8)
        for (const char *c = line + 8; *c; c++)
            if (*c == ':')
                entries++;
    if (entries > max)
        entries = max;
    const char *from = line;
    int i = 0;
    for (; i < entries; i++) {
        const char *sb = proc_find_sb(from);
        if (!sb)
            break;
        dsk_stat *d = &table[i];
        long noinfo, reads, rblocks, writes, wblocks;
        if (sscanf(sb, " (%d,%d):(%ld,%ld,%ld,%ld,%ld", &d->dk_major, &d->dk_minor, &noinfo,
                   &reads, &rblocks, &writes, &wblocks) < 7)
            return -1;
        d->dk_noinfo = noinfo;
        d->dk_reads = (uint64_t)reads;
        d->dk_rkb = (uint64_t)rblocks;
        d->dk_writes = (uint64_t)writes;
        d->dk_wkb = (uint64_t)wblocks;
        d->dk_xfers = (uint64_t)noinfo;
        d->dk_rkb /= 2;
        d->dk_wkb /= 2;
        d->dk_bsize = d->dk_xfers ? (d->dk_rkb + d->dk_wkb) / d->dk_xfers * 1024 : 0;
        // No busy time here: half the reads and writes per second stand in for it.
        int fudged_busy = (int)((d->dk_reads + d->dk_writes) / 2);
        d->dk_time = (uint64_t)(int64_t)fudged_busy;
        snprintf(d->dk_name, sizeof d->dk_name, "dev-%d-%d", d->dk_major, d->dk_minor);
        from = sb + 1;
    }
    return i;
}
