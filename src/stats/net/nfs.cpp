// NFS operation counts per protocol version, client and server, from the
// kernel's RPC statistics; the NFS pad and the NFS lines.
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/net/net.h"
#include "stats/net/value_line.h"

const char *const nfs_v2_names[NFS_V2_NAMES] = {
    "null", "getattr", "setattr", "root",   "lookup",  "readlink", "read",    "wrcache", "write",
    "create", "remove", "rename", "link", "symlink", "mkdir",    "rmdir",   "readdir", "fsstat"};

const char *const nfs_v3_names[NFS_V3_NAMES] = {
    "null",   "getattr", "setattr", "lookup", "access",  "readlink",    "read",   "write",
    "create", "mkdir",   "symlink", "mknod",  "remove",  "rmdir",       "rename", "link",
    "readdir", "readdirplus", "fsstat", "fsinfo", "pathconf", "commit"};

const char *const nfs_v4c_names[NFS_V4C_NAMES] = {
    "null",      "read",      "write",    "commit",      "open",        "open_conf",
    "open_noat", "open_dgrd", "close",    "setattr",     "fsinfo",      "renew",
    "setclntid", "confirm",   "lock",     "lockt",       "locku",       "access",
    "getattr",   "lookup",    "lookup_root", "remove",   "rename",      "link",
    "symlink",   "create",    "pathconf", "statfs",      "readlink",    "readdir",
    "server_caps", "delegreturn", "getacl", "setacl",    "fs_locations"};

const char *const nfs_v4s_names[NFS_V4S_NAMES] = {
    "op0-unused", "op1-unused", "op2-future",  "access",    "close",     "commit",
    "create",     "delegpurge", "delegreturn", "getattr",   "getfh",     "link",
    "lock",       "lockt",      "locku",       "lookup",    "lookup_root", "nverify",
    "open",       "openattr",   "open_conf",   "open_dgrd", "putfh",     "putpubfh",
    "putrootfh",  "read",       "readdir",     "readlink",  "remove",    "rename",
    "renew",      "restorefh",  "savefh",      "secinfo",   "setattr",   "setcltid",
    "setcltidconf", "verify",   "write",       "rellockowner"};

int nfs_v2c_found, nfs_v2s_found, nfs_v3c_found, nfs_v3s_found;
int nfs_v4c_found, nfs_v4s_found;
float v2c_total, v2s_total, v3c_total, v3s_total, v4c_total, v4s_total;

// A decimal number starting exactly at s (no blanks skipped, so an empty
// field is 0); saturates instead of overflowing.
static long field_value(const char *s)
{
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    unsigned long v = 0;
    const unsigned long limit = (unsigned long)__LONG_MAX__;
    for (; *s >= '0' && *s <= '9'; s++) {
        unsigned d = (unsigned)(*s - '0');
        if (v > (limit - d) / 10) {
            v = limit;
            break;
        }
        v = v * 10 + d;
    }
    return negative ? -(long)v : (long)v;
}

int nfs_parse_values(const char *line, long *values, int max)
{
    // Skip the leading word and the count after it: values follow the next blank.
    const char *s = strchr(line, ' ');
    if (!s)
        return 0;
    s = strchr(s + 1, ' ');
    if (!s)
        return 0;
    int j = 0;
    for (const char *at = s; *at && j < max; at++)
        if (*at == ' ')
            values[j++] = field_value(at + 1);
    return j;
}

static bool leading_word(const char *line, const char *word)
{
    size_t n = strlen(word);
    return strncmp(line, word, n) == 0 && (line[n] == ' ' || line[n] == '\0');
}

void nfs_parse_lines(const char *const *lines, int n, int server, nfs_stat *rec)
{
    for (int i = 0; i < n; i++) {
        const char *l = lines[i];
        if (leading_word(l, "proc2")) {
            if (nfs_parse_values(l, server ? rec->v2s : rec->v2c, NFS_V2_NAMES) > 0)
                (server ? nfs_v2s_found : nfs_v2c_found) = 1;
        } else if (leading_word(l, "proc3")) {
            if (nfs_parse_values(l, server ? rec->v3s : rec->v3c, NFS_V3_NAMES) > 0)
                (server ? nfs_v3s_found : nfs_v3c_found) = 1;
        } else if (!server && leading_word(l, "proc4")) {
            if (nfs_parse_values(l, rec->v4c, NFS_V4C_NAMES) > 0)
                nfs_v4c_found = 1;
        } else if (server && leading_word(l, "proc4ops")) {
            if (nfs_parse_values(l, rec->v4s, NFS_V4S_NAMES) > 0)
                nfs_v4s_found = 1;
        }
    }
}

void proc_nfs()
{
    // Values a file does not give this interval repeat the previous snapshot's,
    // so they make an idle interval rather than a jump back two intervals.
    memcpy(p->nfs.v2c, q->nfs.v2c, sizeof p->nfs.v2c);
    memcpy(p->nfs.v3c, q->nfs.v3c, sizeof p->nfs.v3c);
    memcpy(p->nfs.v4c, q->nfs.v4c, sizeof p->nfs.v4c);
    memcpy(p->nfs.v2s, q->nfs.v2s, sizeof p->nfs.v2s);
    memcpy(p->nfs.v3s, q->nfs.v3s, sizeof p->nfs.v3s);
    memcpy(p->nfs.v4s, q->nfs.v4s, sizeof p->nfs.v4s);
    const int files[2] = {PROC_NFS, PROC_NFSD};
    for (int server = 0; server < 2; server++) {
        proc_file &f = proc[files[server]];
        if (!f.read_this_interval)   // not there (module not loaded) or unreadable
            continue;
        // line[lines] is the text after the last line feed, often empty.
        nfs_parse_lines(f.line.data(), f.lines + 1, server, &p->nfs);
    }
}

static float kind_rates(double *out, const long *now, const long *before, int n, double secs)
{
    float total = 0.0f;
    for (int k = 0; k < n; k++) {
        // Modular difference: saturated counters must not overflow.
        long change = (long)((unsigned long)now[k] - (unsigned long)before[k]);
        out[k] = secs > 0.0 ? (double)change / secs : 0.0;
        total += (float)out[k];
    }
    return total;
}

nfs_rates nfs_rate(const nfs_stat &now, const nfs_stat &before, double secs)
{
    nfs_rates r;
    r.v2c_total = kind_rates(r.v2c, now.v2c, before.v2c, NFS_V2_NAMES, secs);
    r.v3c_total = kind_rates(r.v3c, now.v3c, before.v3c, NFS_V3_NAMES, secs);
    r.v4c_total = kind_rates(r.v4c, now.v4c, before.v4c, NFS_V4C_NAMES, secs);
    r.v2s_total = kind_rates(r.v2s, now.v2s, before.v2s, NFS_V2_NAMES, secs);
    r.v3s_total = kind_rates(r.v3s, now.v3s, before.v3s, NFS_V3_NAMES, secs);
    r.v4s_total = kind_rates(r.v4s, now.v4s, before.v4s, NFS_V4S_NAMES, secs);
    v2c_total = r.v2c_total;
    v2s_total = r.v2s_total;
    v3c_total = r.v3c_total;
    v3s_total = r.v3s_total;
    v4c_total = r.v4c_total;
    v4s_total = r.v4s_total;
    return r;
}

static void header(FILE *out, int found, const char *title, const char *const *names, int n)
{
    if (!found)
        return;
    fprintf(out, "%s", title);
    for (int k = 0; k < n; k++)
        fprintf(out, ",%s", names[k]);
    fprintf(out, "\n");
}

void nfs_header_lines(FILE *out)
{
    header(out, nfs_v2c_found, "NFSCLIV2,NFS Client v2", nfs_v2_names, NFS_V2_NAMES);
    header(out, nfs_v2s_found, "NFSSVRV2,NFS Server v2", nfs_v2_names, NFS_V2_NAMES);
    header(out, nfs_v3c_found, "NFSCLIV3,NFS Client v3", nfs_v3_names, NFS_V3_NAMES);
    header(out, nfs_v3s_found, "NFSSVRV3,NFS Server v3", nfs_v3_names, NFS_V3_NAMES);
    header(out, nfs_v4c_found, "NFSCLIV4,NFS Client v4", nfs_v4c_names, NFS_V4C_NAMES);
    header(out, nfs_v4s_found, "NFSSVRV4,NFS Server v4", nfs_v4s_names, NFS_V4S_NAMES);
}

// `start` is the line's tag word; the version 4 lines carry an empty field
// after the snapshot tag (their values stand one column right of the names).
static void data(FILE *out, int found, const char *start, const char *rrd, bool empty_field,
                 const char *tag, const double *rates, int n)
{
    if (!found)
        return;
    value_line line(out);
    if (show_rrd) {
        line.text("rrdtool update ");
        line.text(rrd);
        line.sep(' ');
        line.text(tag);
    } else {
        line.text(start);
        line.sep(',');
        line.text(tag);
        if (empty_field)
            line.sep(',');
    }
    for (int k = 0; k < n; k++) {
        line.sep(show_rrd ? ':' : ',');
        line.tenths(rates[k]);
    }
    line.sep('\n');
}

void nfs_data_lines(FILE *out, const char *tag, const nfs_rates &r)
{
    data(out, nfs_v2c_found, "NFSCLIV2", "nfscliv2.rrd", false, tag, r.v2c, NFS_V2_NAMES);
    data(out, nfs_v2s_found, "NFSSVRV2", "nfsvrv2.rrd", false, tag, r.v2s, NFS_V2_NAMES);
    data(out, nfs_v3c_found, "NFSCLIV3", "nfscliv3.rrd", false, tag, r.v3c, NFS_V3_NAMES);
    data(out, nfs_v3s_found, "NFSSVRV3", "nfsvrv3.rrd", false, tag, r.v3s, NFS_V3_NAMES);
    data(out, nfs_v4c_found, "NFSCLIV4", "nfscliv4.rrd", true, tag, r.v4c, NFS_V4C_NAMES);
    data(out, nfs_v4s_found, "NFSSVRV4", "nfsvrv4.rrd", true, tag, r.v4s, NFS_V4S_NAMES);
}

void draw_nfs(WINDOW *pad, const nfs_rates &r, int layout)
{
    if (nfs_clear) {
        nfs_clear = 0;
        for (int row = 0; row <= 24; row++)
            mvwprintw(pad, row, 0, "%80s", "");
    }
    draw_banner(pad, "Network Filesystem (NFS) I/O Operations per second");
    if (layout == 1) {
        mvwprintw(pad, 1, 0, "%s", " Version 2       Client   Server");
        mvwprintw(pad, 1, 41, "%s", "Version 3      Client   Server");
        for (int k = 0; k < NFS_V2_NAMES; k++)
            mvwprintw(pad, k + 2, 3, "%12s %8.1f %8.1f", nfs_v2_names[k], r.v2c[k], r.v2s[k]);
        for (int k = 0; k < NFS_V3_NAMES; k++)
            mvwprintw(pad, k + 2, 41, "%12s %8.1f %8.1f", nfs_v3_names[k], r.v3c[k], r.v3s[k]);
    } else {
        mvwprintw(pad, 1, 0, "%s", " Version 4 Client               Client");
        mvwprintw(pad, 1, 42, "%s", "Version 4 Server              Server");
        for (int k = 0; k < NFS_V4C_NAMES; k++) {
            if (k < 18)
                mvwprintw(pad, k + 2, 1, "%9s%7.1f", nfs_v4c_names[k], r.v4c[k]);
            else
                mvwprintw(pad, k - 16, 19, "%12s%7.1f", nfs_v4c_names[k], r.v4c[k]);
        }
        for (int k = 0; k < NFS_V4S_NAMES; k++) {
            if (k < 20)
                mvwprintw(pad, k + 2, 40, "%11s%7.1f", nfs_v4s_names[k], r.v4s[k]);
            else
                mvwprintw(pad, k - 18, 59, "%12s%7.1f", nfs_v4s_names[k], r.v4s[k]);
        }
    }
    mvwprintw(pad, 21, 1, "NFSv2 Totals->%9.1f %9.1f", (double)r.v2c_total, (double)r.v2s_total);
    mvwprintw(pad, 22, 1, "NFSv3 Totals->%9.1f %9.1f", (double)r.v3c_total, (double)r.v3s_total);
    mvwprintw(pad, 23, 1, "NFSv4 Totals->%9.1f %9.1f", (double)r.v4c_total, (double)r.v4s_total);
}

void section_nfs()
{
    proc_read(PROC_NFS);
    proc_read(PROC_NFSD);
    proc_nfs();
    if (cursed) {
        if (nfs_first_time)
            q->nfs = p->nfs;   // the first rates are 0, not the counts since boot
        draw_nfs(padnfs, nfs_rate(p->nfs, q->nfs, elapsed), show_nfs);
        place_pad(padnfs, 24);
        nfs_first_time = 0;
        return;
    }
    if (nfs_first_time) {
        // The kinds present are known only now, after the first collection.
        if (!show_rrd)
            nfs_header_lines(fp);
        q->nfs = p->nfs;
        nfs_first_time = 0;
    }
    nfs_data_lines(fp, timestamp(loop, timer), nfs_rate(p->nfs, q->nfs, elapsed));
}
