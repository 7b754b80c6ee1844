// Network interface counters from /proc/net/dev and NFS operation counts from
// the kernel's RPC statistics: records, parsers, recording lines and pads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <curses.h>

#include "kelp/items.h"

constexpr int NET_MAX = 32;

struct net_stat {
    char if_name[136];
    uint64_t if_ibytes;
    uint64_t if_obytes;
    uint64_t if_ipackets;
    uint64_t if_opackets;
    unsigned long if_ierrs;
    unsigned long if_oerrs;
    unsigned long if_idrop;
    unsigned long if_ififo;
    unsigned long if_iframe;
    unsigned long if_odrop;
    unsigned long if_ofifo;
    unsigned long if_ocarrier;
    unsigned long if_ocolls;
};

constexpr int NFS_V2_NAMES = 18;
constexpr int NFS_V3_NAMES = 22;
constexpr int NFS_V4C_NAMES = 35;
constexpr int NFS_V4S_NAMES = 40;

struct nfs_stat {
    long v2c[NFS_V2_NAMES];
    long v3c[NFS_V3_NAMES];
    long v4c[NFS_V4C_NAMES];
    long v2s[NFS_V2_NAMES];
    long v3s[NFS_V3_NAMES];
    long v4s[NFS_V4S_NAMES];
};

extern const char *const nfs_v2_names[NFS_V2_NAMES];
extern const char *const nfs_v3_names[NFS_V3_NAMES];
extern const char *const nfs_v4c_names[NFS_V4C_NAMES];
extern const char *const nfs_v4s_names[NFS_V4S_NAMES];

// What an item (an interface, an NFS kind) has to write in an interval.
enum rate_state {
    RATE_UNSEEN,   // never seen in the run: no line (NFS kinds)
    RATE_ABSENT,   // seen before, not in this snapshot: empty fields (U in rrd form)
    RATE_NONE,     // its first interval after the section's first pass: 0.0 (U in rrd form)
    RATE_GIVEN,    // the change between two readings over the time between them; zeros
                   // when there is no time (the section's first pass, a repeated reading)
};

// ---- network (net.cpp) ----

// Interfaces by name, one column each for the whole run. At most NET_MAX
// columns: an interface first seen once they are taken is left out.
extern item_table net_items;
extern item_places net_places[2];   // by snapshot buffer
extern int networks;                // interfaces in p
// Peaks by column, in KB/s.
extern double net_read_peak[NET_MAX];
extern double net_write_peak[NET_MAX];

// One /proc/net/dev interface line, normalised in place; returns the
// conversions made (16 for a whole line, -1 for an empty one).
int parse_net_line(char *line, net_stat *rec);
// Says whether an interface just read into recs[index] is kept.
using net_keep = bool (*)(const net_stat &rec, int index, void *ctx);
// The whole file text: two heading lines, then at most `max` interfaces, all
// of them or those `keep` keeps. Reports kept lines without 16 conversions on
// `diag`. Returns the interfaces read.
int parse_net_dev(const char *text, size_t len, net_stat *recs, int max, FILE *diag,
                  net_keep keep = nullptr, void *ctx = nullptr);

struct net_rates {
    float ikb, okb;       // KB/s
    float ipk, opk;       // packets/s
    float isize, osize;   // bytes per packet
};
net_rates net_rate(const net_stat &now, const net_stat &before, double secs);

// One interface's column in an interval.
struct net_column {
    rate_state state;
    net_rates r;   // zeros unless RATE_GIVEN
};
// Columns 0 to n - 1 of the interfaces placed in `pn` (now) and `pb` (before);
// `before_read`: the earlier snapshot holds a reading of the section.
void net_columns(net_column *out, int n, const net_stat *now, const item_places &pn,
                 const net_stat *before, const item_places &pb, bool before_read, double secs);
// Raises the peaks of column c.
void net_peak_update(int c, const net_rates &r);
// Summed change of receive errors, transmit errors and collisions of the
// interfaces in both snapshots.
long net_error_change(const net_stat *now, const item_places &pn, const net_stat *before,
                      const item_places &pb);

// Header lines naming columns 0 to n - 1: the reads of the first `first`
// (the start-up header's interfaces), then their writes, then a read and a
// write for each interface first seen later.
void net_header_lines(FILE *out, const std::vector<std::string> &names, int first, int n);
void net_data_lines(FILE *out, const char *tag, const net_column *cols, int first, int n);
// The Network I/O pad: a row per interface in p (peaks updated first);
// returns the rows used.
int draw_net(WINDOW *pad, const net_stat *now, const item_places &pn, const net_column *cols);
int draw_net_errors(WINDOW *pad, const net_stat *now, int n);
// The interval's rates, peaks, and pad or lines, from what proc_net read.
void net_report();
// Forgets the open handle, the interfaces and the peaks (tests).
void proc_net_reset();
// Per interval, whether or not the section ran: the error pad countdown.
void net_error_watch();

// ---- NFS (nfs.cpp) ----

// The kinds in the order of their lines.
enum { NFS_V2C, NFS_V2S, NFS_V3C, NFS_V3S, NFS_V4C, NFS_V4S, NFS_KINDS };
// NFS kinds by their tag, one column each: present in a snapshot when its
// line was read into it.
extern item_table nfs_kinds;
extern item_places nfs_places[2];   // by snapshot buffer

extern int nfs_v2c_found, nfs_v2s_found, nfs_v3c_found, nfs_v3s_found;
extern int nfs_v4c_found, nfs_v4s_found;
// Per-kind sums of the last pass's rates, for the totals rows.
extern float v2c_total, v2s_total, v3c_total, v3s_total, v4c_total, v4s_total;

// Values after the leading word and its count, at most `max` of them, into
// `values`; returns how many were converted.
int nfs_parse_values(const char *line, long *values, int max);
// The lines of a client (server = 0) or server statistics file into rec,
// setting the found flags of the kinds seen; returns the kinds seen, as
// bits 1 << NFS_V2C and so on.
int nfs_parse_lines(const char *const *lines, int n, int server, nfs_stat *rec);
void proc_nfs();
// The interval's rates, and pad or lines, from what proc_nfs read.
void nfs_report();
// Forgets the kinds seen (tests).
void nfs_reset();

struct nfs_rates {
    double v2c[NFS_V2_NAMES], v3c[NFS_V3_NAMES], v4c[NFS_V4C_NAMES];
    double v2s[NFS_V2_NAMES], v3s[NFS_V3_NAMES], v4s[NFS_V4S_NAMES];
    float v2c_total, v3c_total, v4c_total, v2s_total, v3s_total, v4s_total;
    rate_state state[NFS_KINDS];
};
// Rates of every kind; with `states`, a kind not RATE_GIVEN has zero rates.
// Without, a kind is RATE_GIVEN when found, else RATE_UNSEEN.
nfs_rates nfs_rate(const nfs_stat &now, const nfs_stat &before, double secs,
                   const rate_state *states = nullptr);
// Header lines of the kinds in `kinds` (bits as above), in line order.
void nfs_header_lines(FILE *out, int kinds);
void nfs_data_lines(FILE *out, const char *tag, const nfs_rates &r);
// The NFS pad in the layout of show_nfs (1: versions 2 and 3, else 4).
void draw_nfs(WINDOW *pad, const nfs_rates &r, int layout);
