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
#include "stats/disk/strip.h"
#include "stats/net/value_line.h"

int networks;
double net_read_peak[NET_MAX];
double net_write_peak[NET_MAX];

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

int parse_net_dev(const char *text, size_t len, net_stat *recs, int max, FILE *diag)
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
        if (got != 16) {
            char line[1024];
            size_t n = (size_t)(stop - at);
            memcpy(line, at, n);
            line[n] = '\0';
            strip_spaces(line);
            fprintf(diag, "sscanf wanted 16 returned = %d line=%s\n", got, line);
        }
        at = nl ? nl + 1 : end;
        i++;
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
}

void proc_net()
{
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
            // An idle interval: repeat what was read last, not two intervals back.
            memcpy(p->ifnets, q->ifnets, sizeof(net_stat) * (size_t)networks);
            return;
        }
    }
    size_t n = read_from_start(net_fd, net_buf);
    networks = parse_net_dev(net_buf.data(), n, p->ifnets, NET_MAX, stderr);
    if (reread) {
        close(net_fd);
        net_fd = -1;
    }
}

void net_first_sample()
{
    proc_net();
    memcpy(q->ifnets, p->ifnets, sizeof(net_stat) * (size_t)networks);
    for (int i = 0; i < networks; i++)
        net_read_peak[i] = net_write_peak[i] = 0.0;
}

void net_peaks_reset()
{
    for (int i = 0; i < networks; i++)
        net_read_peak[i] = net_write_peak[i] = 0.0;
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

void net_peak_update(int i, const net_rates &r)
{
    if (r.ikb > net_read_peak[i])
        net_read_peak[i] = r.ikb;
    if (r.okb > net_write_peak[i])
        net_write_peak[i] = r.okb;
}

long net_error_change(const net_stat *now, const net_stat *before, int n)
{
    unsigned long sum = 0;   // modular, so counters going down count as change too
    for (int i = 0; i < n; i++)
        sum += (now[i].if_ierrs - before[i].if_ierrs) + (now[i].if_oerrs - before[i].if_oerrs) +
               (now[i].if_ocolls - before[i].if_ocolls);
    return (long)sum;
}

void net_header_lines(FILE *out, const net_stat *recs, int n)
{
    fprintf(out, "NET,Network I/O %s,", run_name);
    for (int i = 0; i < n; i++)
        fprintf(out, "%-2s-read-KB/s,", recs[i].if_name);
    for (int i = 0; i < n; i++)
        fprintf(out, "%-2s-write-KB/s,", recs[i].if_name);
    fprintf(out, "\n");
    fprintf(out, "NETPACKET,Network Packets %s,", run_name);
    for (int i = 0; i < n; i++)
        fprintf(out, "%-2s-read/s,", recs[i].if_name);
    for (int i = 0; i < n; i++)
        fprintf(out, "%-2s-write/s,", recs[i].if_name);
    fprintf(out, "\n");
}

void net_headers(FILE *out)
{
    net_header_lines(out, p->ifnets, networks);
}

void net_data_lines(FILE *out, const char *tag, const net_stat *now, const net_stat *before,
                    int n, double secs)
{
    net_rates r[NET_MAX];
    if (n > NET_MAX)
        n = NET_MAX;
    for (int i = 0; i < n; i++)
        r[i] = net_rate(now[i], before[i], secs);
    value_line line(out);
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
        for (auto field : {a, b}) {
            for (int i = 0; i < n; i++) {
                if (show_rrd)
                    line.sep(':');
                line.tenths(r[i].*field);
                if (!show_rrd)
                    line.sep(',');
            }
        }
        line.sep('\n');
    };
    values("NET,", "net.rrd", &net_rates::ikb, &net_rates::okb);
    values("NETPACKET,", "netpacket.rrd", &net_rates::ipk, &net_rates::opk);
}

static void net_peaks_pass(const net_stat *now, const net_stat *before, int n, double secs)
{
    for (int i = 0; i < n && i < NET_MAX; i++)
        net_peak_update(i, net_rate(now[i], before[i], secs));
}

int draw_net(WINDOW *pad, const net_stat *now, const net_stat *before, int n, double secs)
{
    draw_banner(pad, "Network I/O");
    mvwprintw(pad, 1, 0, "%s",
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    for (int i = 0; i < n && i < NET_MAX; i++) {
        net_rates r = net_rate(now[i], before[i], secs);
        mvwprintw(pad, 2 + i, 0, "%8s %7.1f %7.1f    %6.1f   %6.1f  %6.1f %6.1f    %7.1f %7.1f   ",
                  now[i].if_name, r.ikb, r.okb, r.ipk, r.opk, r.isize, r.osize,
                  net_read_peak[i], net_write_peak[i]);
    }
    return n + 2;
}

int draw_net_errors(WINDOW *pad, const net_stat *now, int n)
{
    draw_banner(pad, "Network Error Counters");
    mvwprintw(pad, 1, 0, "%s",
              "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls ");
    for (int i = 0; i < n && i < NET_MAX; i++) {
        const net_stat &s = now[i];
        mvwprintw(pad, 2 + i, 0, "%8s %7lu %7lu %7lu %7lu %7lu %7lu %7lu %7lu %7lu", s.if_name,
                  s.if_ierrs, s.if_idrop, s.if_ififo, s.if_iframe, s.if_oerrs, s.if_odrop,
                  s.if_ofifo, s.if_ocarrier, s.if_ocolls);
    }
    return n + 2;
}

void section_net()
{
    proc_net();
    net_collected = 1;
    net_peaks_pass(p->ifnets, q->ifnets, networks, elapsed);
    if (cursed) {
        place_pad(padnet, draw_net(padnet, p->ifnets, q->ifnets, networks, elapsed));
        return;
    }
    net_data_lines(fp, timestamp(loop, timer), p->ifnets, q->ifnets, networks, elapsed);
}

void net_error_watch()
{
    // Without a collection this interval the records are stale copies, and
    // comparing them would count old errors again.
    if (net_collected && net_error_change(p->ifnets, q->ifnets, networks) != 0)
        show_neterror = 3;
    net_collected = 0;
    if (show_neterror == 0)
        return;
    if (cursed)
        place_pad(padneterr, draw_net_errors(padneterr, p->ifnets, networks));
    show_neterror--;
}
