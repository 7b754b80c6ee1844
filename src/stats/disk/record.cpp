// DISK* lines of the recording file: one value per disk, split into groups of
// disks_per_line disks, each further group with its own tag suffix.
#include <charconv>
#include <cmath>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "record/record.h"
#include "stats/cpu/cpu.h"
#include "stats/disk/disk.h"

const char *dskgrp(int i)
{
    static char suffix[16];
    int g = (int)((float)i / (float)disks_per_line);
    if (g == 0)
        return "";
    if (g > 15)
        return "Too-Many-Disks";
    snprintf(suffix, sizeof suffix, "%d", g);
    return suffix;
}

char *format_hundredths(char *at, double v)
{
    return format_fixed(at, v, 2);
}

namespace {

enum kind { BUSY, READ, WRITE, XFER, BSIZE, READS, WRITES, READSERV, WRITESERV, INFLIGHT, QUEUE,
            KINDS };

struct kind_text {
    const char *tag;
    const char *description;
    const char *rrd;   // rrd file base name; null: no rrd form
};

// The kinds from READS on are the extended ones (-D with /proc/diskstats).
// The read and write counts, like the extended group lines, have no rrd
// form; the service times, in-flight counts and queue lengths have theirs.
const kind_text kinds[KINDS] = {
    {"DISKBUSY", "Disk %Busy", "diskbusy"},
    {"DISKREAD", "Disk Read KB/s", "diskread"},
    {"DISKWRITE", "Disk Write KB/s", "diskwrite"},
    {"DISKXFER", "Disk transfers per second", "diskxfer"},
    {"DISKBSIZE", "Disk Block Size", "diskbsize"},
    {"DISKREADS", "Disk Rd/s", nullptr},
    {"DISKWRITES", "Disk Wrt/s", nullptr},
    {"DISKREADSERV", "Disk read service time (avg ms)", "diskreadserv"},
    {"DISKWRITESERV", "Disk write service time (avg ms)", "diskwriteserv"},
    {"DISKINFLIGHT", "Disk in flight IO", "diskinflight"},
    {"DISKQUEUE", "Disk average queue length", "diskqueue"},
};

int kind_count()
{
    return extended_disk && disk_mode == 2 ? KINDS : READS;
}

double value(int k, const dsk_stat &now, const dsk_stat &before, double elapsed)
{
    switch (k) {
    case BUSY:
        return disk_rate(now.dk_time, before.dk_time, elapsed);
    case READ:
        return disk_rate(now.dk_rkb, before.dk_rkb, elapsed);
    case WRITE:
        return disk_rate(now.dk_wkb, before.dk_wkb, elapsed);
    case XFER:
        return disk_rate(now.dk_xfers, before.dk_xfers, elapsed);
    case BSIZE: {
        uint64_t xfers = disk_delta(now.dk_xfers, before.dk_xfers);
        if (xfers == 0)
            return 0.0;
        double kb = (double)disk_delta(now.dk_rkb, before.dk_rkb) +
                    (double)disk_delta(now.dk_wkb, before.dk_wkb);
        return kb / (double)xfers;
    }
    case READS:
        return disk_rate(now.dk_reads, before.dk_reads, elapsed);
    case WRITES:
        return disk_rate(now.dk_writes, before.dk_writes, elapsed);
    case READSERV:
        return disk_read_await(now, before);
    case WRITESERV:
        return disk_write_await(now, before);
    case INFLIGHT:
        return (double)now.dk_inflight;
    default:
        return disk_queue(now, before, elapsed);
    }
}

// Lines gathered in a buffer and written in large pieces: a value costs a few
// nanoseconds this way, which counts with thousands of devices.
struct line_buffer {
    FILE *out;
    char buf[16384];
    size_t n = 0;

    explicit line_buffer(FILE *f) : out(f) {}
    ~line_buffer() { flush(); }
    void flush()
    {
        if (n)
            fwrite_unlocked(buf, 1, n, out);
        n = 0;
    }
    void text(const char *s, size_t len)
    {
        if (n + len > sizeof buf) {
            flush();
            if (len > sizeof buf) {
                fwrite_unlocked(s, 1, len, out);
                return;
            }
        }
        memcpy(buf + n, s, len);
        n += len;
    }
    void text(const char *s) { text(s, strlen(s)); }
    void text(const std::string &s) { text(s.data(), s.size()); }
    // ",%.1f" (":%.1f" for rrd) of v.
    void value(char sep, double v)
    {
        if (n + 48 > sizeof buf)
            flush();
        buf[n] = sep;
        n = (size_t)(format_tenths(buf + n + 1, v) - buf);
    }
    // ",%.2f" of v: service times of fast devices are fractions of a ms.
    void hundredths(char sep, double v)
    {
        if (n + 48 > sizeof buf)
            flush();
        buf[n] = sep;
        n = (size_t)(format_hundredths(buf + n + 1, v) - buf);
    }
    void ch(char c)
    {
        if (n + 1 > sizeof buf)
            flush();
        buf[n++] = c;
    }
};

} // namespace

void disk_header_lines(FILE *out, item_table &t)
{
    line_buffer line(out);
    int n = item_count(t);
    for (int k = 0; k < kind_count(); k++) {
        for (int i = 0; i < n; i++) {
            if (i % disks_per_line == 0) {
                if (i > 0)
                    line.text("\n");
                line.text(kinds[k].tag);
                line.text(dskgrp(i));
                line.text(",");
                line.text(kinds[k].description);
                line.text(" ");
                line.text(csv_name(run_name));
            }
            line.text(",");
            line.text(csv_name(t.names[(size_t)i].c_str()));
        }
        if (n > 0)
            line.text("\n");
    }
    item_header_written(t);
}

void disk_record_lines(FILE *out, const disk_pair &d, const char *tag)
{
    if (!show_rrd && item_header_due(*d.items))
        disk_header_lines(out, *d.items);
    int n = d.items->header_columns;
    line_buffer line(out);
    // The matches once, not once per kind.
    static std::vector<disk_match> match;
    match.resize((size_t)n);
    for (int c = 0; c < n; c++)
        match[(size_t)c] = disk_column(d, c);
    for (int k = 0; k < kind_count(); k++) {
        bool rrd = show_rrd && kinds[k].rrd;
        char sep = rrd ? ':' : ',';
        for (int i = 0; i < n; i++) {
            if (i % disks_per_line == 0) {
                if (k != BUSY || i != 0)
                    line.text("\n");
                if (rrd) {
                    line.text("rrdtool update ");
                    line.text(kinds[k].rrd);
                    line.text(dskgrp(i));
                    line.text(".rrd ");
                } else {
                    line.text(kinds[k].tag);
                    line.text(dskgrp(i));
                    line.text(",");
                }
                line.text(tag);
            }
            const disk_match &m = match[(size_t)i];
            if (!m.now) {
                // Vanished: an empty field keeps the column (U for rrdtool).
                if (rrd)
                    line.text(":U", 2);
                else
                    line.ch(',');
                continue;
            }
            if (rrd && !m.rated && d.elapsed > 0.0 && k != INFLIGHT) {
                line.text(":U", 2);   // back after a gap: no rate yet, unknown to rrdtool
                continue;
            }
            double v = value(k, *m.now, *m.before, d.elapsed);
            if (k == BUSY && (v > 100.0 || v < 0.0))
                line.text(rrd ? ":U" : ",101.00");   // an estimate past 100 is no number
            else if (k == READSERV || k == WRITESERV || k == QUEUE)
                line.hundredths(sep, v);
            else
                line.value(sep, v);
        }
    }
    // With no disks this line feed alone stands in their place: an empty line.
    line.text("\n");
}
