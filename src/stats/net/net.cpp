// Network interfaces: /proc/net/dev counters, rates, peaks, the error watch,
// the two network pads and the NET and NETPACKET lines.
#include "stats/net/net.h"

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "record/record.h"
#include "stats/disk/strip.h"
#include "stats/net/value_line.h"
#include "stats/process/process.h"

namespace {
item_table capped_table()
{
    item_table t;
    t.max_columns = NET_MAX;
    return t;
}
} // namespace

item_table net_items = capped_table();
item_places net_places[2];
int networks;
double net_read_peak[NET_MAX];
double net_write_peak[NET_MAX];
// Columns of the start-up header line: their reads, then their writes, come
// first in every NET and NETPACKET line; -1 until it is written.
static int net_first_columns = -1;

static int net_fd = -1;
static std::string net_fd_path;   // what net_fd has open
static std::vector<char> net_buf;
// proc_net ran this interval: only then are there new error counts to watch.
static int net_collected;

// Scanning the raw line with ':' counted as a blank reads exactly what the
// pattern reads from the line as strip_spaces leaves it (colons turned into
// blanks, runs of blanks into one), without copying or rewriting the line.
static bool scan_space(char c)
{
    // ' ' ':' and \t \n \v \f \r, as one table look-up
    static constexpr struct table {
        bool is[256] = {};
        constexpr table()
        {
            for (unsigned char c : {' ', ':', '\t', '\n', '\v', '\f', '\r'})
                is[c] = true;
        }
    } spaces;
    return spaces.is[(unsigned char)c];
}

// One "%llu" conversion as the C library scans it: blanks skipped, an optional
// sign, decimal digits; an overflow gives the largest value, a minus sign
// the negated value modulo 2^64. False (nothing stored) without a digit.
static bool scan_unsigned(const char *&at, const char *end, unsigned long long *out)
{
    const char *s = at;
    while (s < end && scan_space(*s))
        s++;
    bool negative = false;
    if (s < end && (*s == '-' || *s == '+'))
        negative = *s++ == '-';
    if (s >= end || *s < '0' || *s > '9')
        return false;
    unsigned long long v = 0;
    bool overflow = false;
    for (; s < end && *s >= '0' && *s <= '9'; s++) {
        unsigned d = (unsigned)(*s - '0');
        // 18446744073709551615 is the largest value
        if (v > 1844674407370955161ULL || (v == 1844674407370955161ULL && d > 5))
            overflow = true;
        v = v * 10 + d;
    }
    at = s;
    *out = overflow ? ~0ULL : negative ? 0ULL - v : v;
    return true;
}

// The interface line's pattern "%s %llu %llu %lu %lu %lu %lu %lu %lu %llu %llu
// %lu %lu %lu %lu %lu", scanned by hand (several times cheaper than sscanf):
// the same conversions, the same count, -1 for a line with no word at all.
static int scan_net_line(const char *at, const char *end, net_stat *rec)
{
    *rec = net_stat{};
    const void *nul = memchr(at, '\0', (size_t)(end - at));
    if (nul)
        end = static_cast<const char *>(nul);
    while (at < end && scan_space(*at))
        at++;
    if (at >= end)
        return -1;
    // The name is the first word, cut to fit its field.
    const char *word = at;
    while (at < end && !scan_space(*at))
        at++;
    size_t n = (size_t)(at - word);
    if (n > sizeof rec->if_name - 1)
        n = sizeof rec->if_name - 1;
    memcpy(rec->if_name, word, n);
    rec->if_name[n] = '\0';

    // In the file's order; the 7th and 8th (compressed, multicast) are not kept.
    unsigned long long v[15] = {};
    int got = 1;
    for (auto &field : v) {
        if (!scan_unsigned(at, end, &field))
            break;
        got++;
    }
    rec->if_ibytes = v[0];
    rec->if_ipackets = v[1];
    rec->if_ierrs = v[2];
    rec->if_idrop = v[3];
    rec->if_ififo = v[4];
    rec->if_iframe = v[5];
    rec->if_obytes = v[8];
    rec->if_opackets = v[9];
    rec->if_oerrs = v[10];
    rec->if_odrop = v[11];
    rec->if_ofifo = v[12];
    rec->if_ocolls = v[13];
    rec->if_ocarrier = v[14];
    return got;
}

int parse_net_line(char *line, net_stat *rec)
{
    strip_spaces(line);
    return scan_net_line(line, line + strlen(line), rec);
}

int parse_net_dev(const char *text, size_t len, net_stat *recs, int max, FILE *diag,
                  net_keep keep, void *ctx)
{
    const char *at = text;
    const char *end = text + len;
    // The two heading lines; a file without them has no interfaces.
    for (int h = 0; h < 2; h++) {
        if (at >= end)
            return 0;
        const char *nl = static_cast<const char *>(memchr(at, '\n', (size_t)(end - at)));
        at = nl ? nl + 1 : end;
    }
    int i = 0;
    while (i < max && at < end) {
        const char *nl = static_cast<const char *>(memchr(at, '\n', (size_t)(end - at)));
        const char *stop = nl ? nl : end;
        if (stop - at > 1023)
            stop = at + 1023;   // a line is at most 1023 characters
        int got = scan_net_line(at, stop, &recs[i]);
        if (!keep || keep(recs[i], i, ctx)) {
            if (got != 16) {
                // The line as read, its line feed included: an empty line
                // follows the message, as after the disk one.
                char line[1026];
                size_t n = (size_t)(stop - at) + (stop == nl ? 1 : 0);
                memcpy(line, at, n);
                line[n] = '\0';
                strip_spaces(line);
                fprintf(diag, "sscanf wanted 16 returned = %d line=%s\n", got, line);
            }
            i++;
        }
        at = nl ? nl + 1 : end;
    }
    return i;
}

void proc_net_reset()
{
    if (net_fd >= 0)
        close(net_fd);
    net_fd = -1;
    networks = 0;
    net_collected = 0;
    item_table_reset(net_items);
    net_items.max_columns = NET_MAX;
    net_places[0] = net_places[1] = item_places{};
    net_first_columns = -1;
    for (int c = 0; c < NET_MAX; c++)
        net_read_peak[c] = net_write_peak[c] = 0.0;
}

// Each interface read takes its column; one first seen once the columns are
// all taken is left out, the slot read again by the next line. So is a line
// without a name, which names no interface to match.
static bool place_interface(const net_stat &rec, int index, void *places)
{
    return rec.if_name[0] != '\0' &&
           item_place(net_items, *static_cast<item_places *>(places), index, rec.if_name) >= 0;
}

// The file could not be read: an idle interval, the last reading repeated.
static void net_repeat()
{
    const item_places &before = net_places[snapshot_index(q)];
    net_places[snapshot_index(p)] = before;
    networks = before.records;
    memcpy(p->ifnets, q->ifnets, sizeof(net_stat) * (size_t)networks);
    reading_repeated(SEC_NET);
}

void proc_net()
{
    // Off for an even number of intervals, the section's latest reading is in
    // the buffer about to be filled: it becomes the one to compare with.
    if (p->read[SEC_NET].time > q->read[SEC_NET].time) {
        const item_places &latest = net_places[snapshot_index(p)];
        net_places[snapshot_index(q)] = latest;
        memcpy(q->ifnets, p->ifnets, sizeof(net_stat) * (size_t)latest.records);
        q->read[SEC_NET] = p->read[SEC_NET];
    }
    // A fixture tree chosen since the handle was opened is read, not the old one.
    if (net_fd >= 0 && net_fd_path != kelp_path("/proc/net/dev")) {
        close(net_fd);
        net_fd = -1;
    }
    if (net_fd < 0) {
        net_fd_path = kelp_path("/proc/net/dev");
        net_fd = kelp_open("/proc/net/dev");
        if (net_fd < 0) {
            error("failed to open - /proc/net/dev");
            net_repeat();
            return;
        }
    }
    size_t n = read_from_start(net_fd, net_buf);
    if (reread) {
        close(net_fd);
        net_fd = -1;
    }
    if (n == 0) {   // never so for the kernel's file, which always has its headings
        error("failed to read - /proc/net/dev");
        net_repeat();
        return;
    }
    reading_taken(SEC_NET);
    item_places &places = net_places[snapshot_index(p)];
    item_places_begin(places, net_items);
    networks = parse_net_dev(net_buf.data(), n, p->ifnets, NET_MAX, stderr, place_interface, &places);
}

void net_first_sample()
{
    proc_net();
    net_peaks_reset();
}

void net_peaks_reset()
{
    for (int c = 0; c < NET_MAX; c++)
        net_read_peak[c] = net_write_peak[c] = 0.0;
}

// Per second, in single precision; a counter that went down has no rate.
static float counter_rate(uint64_t now, uint64_t before, double secs, bool *down)
{
    if (now < before) {
        *down = true;
        return 0.0f;
    }
    if (secs <= 0.0)
        return 0.0f;
    return (float)((double)(now - before) / secs);
}

static float packet_size(float bytes, float packets, bool down)
{
    if (down || bytes == 0.0f || packets == 0.0f)
        return 0.0f;
    return bytes / packets;
}

net_rates net_rate(const net_stat &now, const net_stat &before, double secs)
{
    bool idown = false, odown = false;
    float ib = counter_rate(now.if_ibytes, before.if_ibytes, secs, &idown);
    float ip = counter_rate(now.if_ipackets, before.if_ipackets, secs, &idown);
    float ob = counter_rate(now.if_obytes, before.if_obytes, secs, &odown);
    float op = counter_rate(now.if_opackets, before.if_opackets, secs, &odown);
    net_rates r;
    r.ikb = ib / 1024.0f;
    r.okb = ob / 1024.0f;
    r.ipk = ip;
    r.opk = op;
    r.isize = packet_size(ib, ip, idown);
    r.osize = packet_size(ob, op, odown);
    return r;
}

void net_columns(net_column *out, int n, const net_stat *now, const item_places &pn,
                 const net_stat *before, const item_places &pb, bool before_read, double secs)
{
    for (int c = 0; c < n; c++) {
        int pi = item_at(pn, c), qi = item_at(pb, c);
        out[c].r = net_rates{};
        if (pi < 0)
            out[c].state = RATE_ABSENT;
        else if (qi < 0)
            // New or back: no rate yet. In the section's first pass every
            // interface has zero rates, as in a first snapshot.
            out[c].state = before_read ? RATE_NONE : RATE_GIVEN;
        else {
            out[c].state = RATE_GIVEN;
            out[c].r = net_rate(now[pi], before[qi], secs);
        }
    }
}

void net_peak_update(int c, const net_rates &r)
{
    if (r.ikb > net_read_peak[c])
        net_read_peak[c] = r.ikb;
    if (r.okb > net_write_peak[c])
        net_write_peak[c] = r.okb;
}

long net_error_change(const net_stat *now, const item_places &pn, const net_stat *before,
                      const item_places &pb)
{
    unsigned long sum = 0;   // modular, so counters going down count as change too
    for (int c = 0; c < (int)pn.at.size(); c++) {
        int pi = item_at(pn, c), qi = item_at(pb, c);
        if (pi < 0 || qi < 0)
            continue;
        const net_stat &a = now[pi], &b = before[qi];
        sum += (a.if_ierrs - b.if_ierrs) + (a.if_oerrs - b.if_oerrs) + (a.if_ocolls - b.if_ocolls);
    }
    return (long)sum;
}

void net_header_lines(FILE *out, const std::vector<std::string> &names, int first, int n)
{
    if (first < 0 || first > n)
        first = n < 0 ? 0 : n;
    std::vector<std::string> written;
    for (int c = 0; c < n; c++)
        written.push_back(csv_name(names[(size_t)c].c_str()));
    std::string run = csv_name(run_name);
    auto line = [&](const char *start, const char *read, const char *write) {
        fprintf(out, start, run.c_str());
        auto column = [&](int c, const char *suffix) {
            fprintf(out, "%-2s%s,", written[(size_t)c].c_str(), suffix);
        };
        for (int c = 0; c < first; c++)
            column(c, read);
        for (int c = 0; c < first; c++)
            column(c, write);
        for (int c = first; c < n; c++) {
            column(c, read);
            column(c, write);
        }
        fprintf(out, "\n");
    };
    line("NET,Network I/O %s,", "-read-KB/s", "-write-KB/s");
    line("NETPACKET,Network Packets %s,", "-read/s", "-write/s");
}

void net_headers(FILE *out)
{
    if (net_first_columns < 0)
        net_first_columns = item_count(net_items);
    net_header_lines(out, net_items.names, net_first_columns, item_count(net_items));
    item_header_written(net_items);
}

void net_data_lines(FILE *out, const char *tag, const net_column *cols, int first, int n)
{
    if (n > NET_MAX)
        n = NET_MAX;
    if (first < 0 || first > n)
        first = n;
    value_line line(out);
    auto value = [&](const net_column &c, float v) {
        if (show_rrd) {
            line.sep(':');
            if (c.state == RATE_GIVEN)
                line.tenths(v);
            else
                line.text("U");
        } else {
            if (c.state != RATE_ABSENT)
                line.tenths(v);
            line.sep(',');
        }
    };
    // Data lines: "NET,%s," then "%.1f," per value; rrd: ":%.1f" per value.
    auto values = [&](const char *word, const char *rrd, float net_rates::*a, float net_rates::*b) {
        if (show_rrd) {
            line.text("rrdtool update ");
            line.text(rrd);
            line.sep(' ');
            line.text(tag);
        } else {
            line.text(word);
            line.text(tag);
            line.sep(',');
        }
        for (int c = 0; c < first; c++)
            value(cols[c], cols[c].r.*a);
        for (int c = 0; c < first; c++)
            value(cols[c], cols[c].r.*b);
        for (int c = first; c < n; c++) {
            value(cols[c], cols[c].r.*a);
            value(cols[c], cols[c].r.*b);
        }
        line.sep('\n');
    };
    values("NET,", "net.rrd", &net_rates::ikb, &net_rates::okb);
    values("NETPACKET,", "netpacket.rrd", &net_rates::ipk, &net_rates::opk);
}

int draw_net(WINDOW *pad, const net_stat *now, const item_places &pn, const net_column *cols)
{
    draw_banner(pad, "Network I/O");
    mvwprintw(pad, 1, 0, "%s",
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    int rows = pn.records < NET_MAX ? pn.records : NET_MAX;
    for (int i = 0; i < rows; i++) {
        int c = pn.column_of[(size_t)i];
        const net_rates &r = cols[c].r;
        char name[64];
        screen_text(name, sizeof name, now[i].if_name);   // control characters as ?
        mvwprintw(pad, 2 + i, 0, "%8s %7.1f %7.1f    %6.1f   %6.1f  %6.1f %6.1f    %7.1f %7.1f   ",
                  name, (double)r.ikb, (double)r.okb, (double)r.ipk, (double)r.opk,
                  (double)r.isize, (double)r.osize, net_read_peak[c], net_write_peak[c]);
        wclrtoeol(pad);   // nothing of a longer earlier row stays
    }
    // Rows of interfaces gone since the last drawing.
    wmove(pad, 2 + rows, 0);
    wclrtobot(pad);
    return rows + 2;
}

int draw_net_errors(WINDOW *pad, const net_stat *now, int n)
{
    draw_banner(pad, "Network Error Counters");
    mvwprintw(pad, 1, 0, "%s",
              "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls ");
    if (n > NET_MAX)
        n = NET_MAX;
    for (int i = 0; i < n; i++) {
        const net_stat &s = now[i];
        char name[64];
        screen_text(name, sizeof name, s.if_name);
        mvwprintw(pad, 2 + i, 0, "%8s %7lu %7lu %7lu %7lu %7lu %7lu %7lu %7lu %7lu", name,
                  s.if_ierrs, s.if_idrop, s.if_ififo, s.if_iframe, s.if_oerrs, s.if_odrop,
                  s.if_ofifo, s.if_ocarrier, s.if_ocolls);
        wclrtoeol(pad);
    }
    wmove(pad, 2 + n, 0);
    wclrtobot(pad);
    return n + 2;
}

void section_net()
{
    proc_net();
    net_report();
}

void net_report()
{
    net_collected = 1;
    const item_places &pn = net_places[snapshot_index(p)];
    const item_places &pb = net_places[snapshot_index(q)];
    int n = item_count(net_items);
    net_column cols[NET_MAX];
    // Divided by the time between the two readings: after the section was
    // off, or the file unreadable, that is longer than one interval.
    net_columns(cols, n, p->ifnets, pn, q->ifnets, pb, q->read[SEC_NET].time > 0.0,
                reading_elapsed(SEC_NET));
    for (int c = 0; c < n; c++)
        net_peak_update(c, cols[c].r);
    if (cursed) {
        place_pad(padnet, draw_net(padnet, p->ifnets, pn, cols));
        return;
    }
    // A new interface: both header lines again, complete, before its first values.
    if (!show_rrd && item_header_due(net_items))
        net_headers(fp);
    int first = net_first_columns < 0 ? 0 : net_first_columns;
    net_data_lines(fp, timestamp(loop, timer), cols, first, net_items.header_columns);
}

void net_error_watch()
{
    // Without a collection this interval the records are stale copies, and
    // comparing them would count old errors again.
    if (net_collected && net_error_change(p->ifnets, net_places[snapshot_index(p)], q->ifnets,
                                          net_places[snapshot_index(q)]) != 0)
        show_neterror = 3;
    net_collected = 0;
    if (show_neterror == 0)
        return;
    if (cursed)
        place_pad(padneterr, draw_net_errors(padneterr, p->ifnets, networks));
    show_neterror--;
}
