// Network interface counters from /proc/net/dev and NFS operation counts from
// the kernel's RPC statistics: records, parsers, recording lines and pads.
#pragma once

#include <cstdint>
#include <cstdio>

#include <curses.h>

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

// ---- network (net.cpp) ----

extern int networks;
extern double net_read_peak[NET_MAX];
extern double net_write_peak[NET_MAX];

// One /proc/net/dev interface line, normalised in place; returns the
// conversions made (16 for a whole line, -1 for an empty one).
int parse_net_line(char *line, net_stat *rec);
// The whole file text: two heading lines, then at most `max` interfaces.
// Reports lines without 16 conversions on `diag`. Returns the interfaces read.
int parse_net_dev(const char *text, size_t len, net_stat *recs, int max, FILE *diag);

struct net_rates {
    float ikb, okb;       // KB/s
    float ipk, opk;       // packets/s
    float isize, osize;   // bytes per packet
};
net_rates net_rate(const net_stat &now, const net_stat &before, double secs);
// Raises the peaks of position i; returns nothing, the peaks are global.
void net_peak_update(int i, const net_rates &r);
// Summed change of receive errors, transmit errors and collisions.
long net_error_change(const net_stat *now, const net_stat *before, int n);

void net_header_lines(FILE *out, const net_stat *recs, int n);
void net_data_lines(FILE *out, const char *tag, const net_stat *now, const net_stat *before,
                    int n, double secs);
// The Network I/O pad rows (peaks updated first); returns the rows used.
int draw_net(WINDOW *pad, const net_stat *now, const net_stat *before, int n, double secs);
int draw_net_errors(WINDOW *pad, const net_stat *now, int n);
// Forgets the open handle (tests).
void proc_net_reset();
// Per interval, whether or not the section ran: the error pad countdown.
void net_error_watch();

// ---- NFS (nfs.cpp) ----

extern int nfs_v2c_found, nfs_v2s_found, nfs_v3c_found, nfs_v3s_found;
extern int nfs_v4c_found, nfs_v4s_found;
// Per-kind sums of the last pass's rates, for the totals rows.
extern float v2c_total, v2s_total, v3c_total, v3s_total, v4c_total, v4s_total;

// Values after the leading word and its count, at most `max` of them, into
// `values`; returns how many were converted.
int nfs_parse_values(const char *line, long *values, int max);
// The lines of a client (server = 0) or server statistics file into rec,
// setting the found flags of the kinds seen.
void nfs_parse_lines(const char *const *lines, int n, int server, nfs_stat *rec);
void proc_nfs();

struct nfs_rates {
    double v2c[NFS_V2_NAMES], v3c[NFS_V3_NAMES], v4c[NFS_V4C_NAMES];
    double v2s[NFS_V2_NAMES], v3s[NFS_V3_NAMES], v4s[NFS_V4S_NAMES];
    float v2c_total, v3c_total, v4c_total, v2s_total, v3s_total, v4s_total;
};
nfs_rates nfs_rate(const nfs_stat &now, const nfs_stat &before, double secs);
void nfs_header_lines(FILE *out);
void nfs_data_lines(FILE *out, const char *tag, const nfs_rates &r);
// The NFS pad in the layout of show_nfs (1: versions 2 and 3, else 4).
void draw_nfs(WINDOW *pad, const nfs_rates &r, int layout);
