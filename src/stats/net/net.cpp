// Network interfaces: /proc/net/dev counters, rates, peaks, the error watch,
// the two network pads and the NET and NETPACKET lines.
#include "stats/net/net.h"

#include <cstring>
#include <vector>

#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/disk/strip.h"

int networks;
double net_read_peak[NET_MAX];
double net_write_peak[NET_MAX];

static int net_fd = -1;
static std::vector<char> net_buf;
// proc_net ran this interval: only then are there new error counts to watch.
static int net_collected;

int parse_net_line(char *line, net_stat *rec)
{
    strip_spaces(line);
    // A name longer than its field is cut, and the numbers after it still read.
    size_t word = strcspn(line, " ");
    if (word > sizeof rec->if_name - 1)
        memmove(line + sizeof rec->if_name - 1, line + word, strlen(line + word) + 1);
    unsigned long long ibytes = 0, ipackets = 0, obytes = 0, opackets = 0;
    unsigned long compressed = 0, multicast = 0;
    *rec = net_stat{};
    int got = sscanf(line, "%135s %llu %llu %lu %lu %lu %lu %lu %lu %llu %llu %lu %lu %lu %lu %lu",
                     rec->if_name, &ibytes, &ipackets, &rec->if_ierrs, &rec->if_idrop,
                     &rec->if_ififo, &rec->if_iframe, &compressed, &multicast, &obytes, &opackets,
                     &rec->if_oerrs, &rec->if_odrop, &rec->if_ofifo, &rec->if_ocolls,
                     &rec->if_ocarrier);
    rec->if_ibytes = ibytes;
    rec->if_ipackets = ipackets;
    rec->if_obytes = obytes;
    rec->if_opackets = opackets;
    return got;
}

int parse_net_dev(const char *text, size_t len, net_stat *recs, int max)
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
    char line[1024];
    while (i < max && at < end) {
        const char *nl = static_cast<const char *>(memchr(at, '\n', (size_t)(end - at)));
        const char *stop = nl ? nl : end;
        size_t n = (size_t)(stop - at);
        if (n > sizeof line - 1)
            n = sizeof line - 1;   // a line is at most 1023 characters
        memcpy(line, at, n);
        line[n] = '\0';
        at = nl ? nl + 1 : end;
        int got = parse_net_line(line, &recs[i]);
        if (got != 16)
            fprintf(stderr, "sscanf wanted 16 returned = %d line=%s\n", got, line);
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
    if (net_fd < 0) {
        net_fd = kelp_open("/proc/net/dev");
        if (net_fd < 0) {
            error("failed to open - /proc/net/dev");
            // An idle interval: repeat what was read last, not two intervals back.
            memcpy(p->ifnets, q->ifnets, sizeof(net_stat) * (size_t)networks);
            return;
        }
    }
    lseek(net_fd, 0, SEEK_SET);
    size_t n = read_whole(net_fd, net_buf);
    networks = parse_net_dev(net_buf.data(), n, p->ifnets, NET_MAX);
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
    // Left open: the disk header lines that follow start with the line feed.
    fprintf(out, "NETPACKET,Network Packets %s,", run_name);
    for (int i = 0; i < n; i++)
        fprintf(out, "%-2s-read/s,", recs[i].if_name);
    for (int i = 0; i < n; i++)
        fprintf(out, "%-2s-write/s,", recs[i].if_name);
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
    const char *fmt = show_rrd ? ":%.1f" : "%.1f,";
    if (show_rrd)
        fprintf(out, "rrdtool update net.rrd %s", tag);
    else
        fprintf(out, "NET,%s,", tag);
    for (int i = 0; i < n; i++)
        fprintf(out, fmt, r[i].ikb);
    for (int i = 0; i < n; i++)
        fprintf(out, fmt, r[i].okb);
    fprintf(out, "\n");
    if (show_rrd)
        fprintf(out, "rrdtool update netpacket.rrd %s", tag);
    else
        fprintf(out, "NETPACKET,%s,", tag);
    for (int i = 0; i < n; i++)
        fprintf(out, fmt, r[i].ipk);
    for (int i = 0; i < n; i++)
        fprintf(out, fmt, r[i].opk);
    fprintf(out, "\n");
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
