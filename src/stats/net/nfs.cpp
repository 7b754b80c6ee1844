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

item_table nfs_kinds;
item_places nfs_places[2];

int nfs_v2c_found, nfs_v2s_found, nfs_v3c_found, nfs_v3s_found;
int nfs_v4c_found, nfs_v4s_found;
float v2c_total, v2s_total, v3c_total, v3s_total, v4c_total, v4s_total;

namespace {

// Each kind's line: its tag (the kind's name in the table), header title,
// rrd file, names, and whether its line carries an empty field after the tag.
struct kind_info {
    const char *tag, *title, *rrd;
    const char *const *names;
    int count;
    int server;
    bool empty_field;
};

const kind_info kinds[NFS_KINDS] = {
    {"NFSCLIV2", "NFSCLIV2,NFS Client v2", "nfscliv2.rrd", nfs_v2_names, NFS_V2_NAMES, 0, false},
    {"NFSSVRV2", "NFSSVRV2,NFS Server v2", "nfsvrv2.rrd", nfs_v2_names, NFS_V2_NAMES, 1, false},
    {"NFSCLIV3", "NFSCLIV3,NFS Client v3", "nfscliv3.rrd", nfs_v3_names, NFS_V3_NAMES, 0, false},
    {"NFSSVRV3", "NFSSVRV3,NFS Server v3", "nfsvrv3.rrd", nfs_v3_names, NFS_V3_NAMES, 1, false},
    {"NFSCLIV4", "NFSCLIV4,NFS Client v4", "nfscliv4.rrd", nfs_v4c_names, NFS_V4C_NAMES, 0, true},
    {"NFSSVRV4", "NFSSVRV4,NFS Server v4", "nfsvrv4.rrd", nfs_v4s_names, NFS_V4S_NAMES, 1, true},
};

int *const found_flag[NFS_KINDS] = {&nfs_v2c_found, &nfs_v2s_found, &nfs_v3c_found,
                                    &nfs_v3s_found, &nfs_v4c_found, &nfs_v4s_found};

long *kind_values(nfs_stat &s, int k)
{
    long *v[NFS_KINDS] = {s.v2c, s.v2s, s.v3c, s.v3s, s.v4c, s.v4s};
    return v[k];
}

const long *kind_values(const nfs_stat &s, int k)
{
    return kind_values(const_cast<nfs_stat &>(s), k);
}

double *kind_rates(nfs_rates &r, int k)
{
    double *v[NFS_KINDS] = {r.v2c, r.v2s, r.v3c, r.v3s, r.v4c, r.v4s};
    return v[k];
}

const double *kind_rates(const nfs_rates &r, int k)
{
    return kind_rates(const_cast<nfs_rates &>(r), k);
}

// The kind's place in a snapshot: true when its line was read into it.
bool kind_in(const item_places &pl, int k)
{
    return item_at(pl, item_find(nfs_kinds, kinds[k].tag)) >= 0;
}

} // namespace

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

int nfs_parse_lines(const char *const *lines, int n, int server, nfs_stat *rec)
{
    int seen = 0;
    auto take = [&](const char *l, int k) {
        if (nfs_parse_values(l, kind_values(*rec, k), kinds[k].count) > 0) {
            *found_flag[k] = 1;
            seen |= 1 << k;
        }
    };
    for (int i = 0; i < n; i++) {
        const char *l = lines[i];
        if (leading_word(l, "proc2"))
            take(l, server ? NFS_V2S : NFS_V2C);
        else if (leading_word(l, "proc3"))
            take(l, server ? NFS_V3S : NFS_V3C);
        else if (!server && leading_word(l, "proc4"))
            take(l, NFS_V4C);
        else if (server && leading_word(l, "proc4ops"))
            take(l, NFS_V4S);
    }
    return seen;
}

void nfs_reset()
{
    item_table_reset(nfs_kinds);
    nfs_places[0] = nfs_places[1] = item_places{};
}

void proc_nfs()
{
    // Off for an even number of intervals, the section's latest reading is in
    // the buffer about to be filled: it becomes the one to compare with.
    if (p->read[SEC_NFS].time > q->read[SEC_NFS].time) {
        nfs_places[snapshot_index(q)] = nfs_places[snapshot_index(p)];
        q->nfs = p->nfs;
        q->read[SEC_NFS] = p->read[SEC_NFS];
    }
    item_places &now = nfs_places[snapshot_index(p)];
    const item_places &before = nfs_places[snapshot_index(q)];
    // Values a file does not give this interval repeat the previous snapshot's,
    // so they make an idle interval rather than a jump back two intervals.
    p->nfs = q->nfs;
    const int files[2] = {PROC_NFS, PROC_NFSD};
    int seen = 0;
    bool lost = false;
    for (int server = 0; server < 2; server++) {
        proc_file &f = proc[files[server]];
        if (!f.read_this_interval) {   // not there (module not loaded) or unreadable
            for (int k = 0; k < NFS_KINDS; k++)
                if (kinds[k].server == server && kind_in(before, k))
                    lost = true;
            continue;
        }
        // line[lines] is the text after the last line feed, often empty.
        seen |= nfs_parse_lines(f.line.data(), f.lines + 1, server, &p->nfs);
    }
    // A file read the interval before and not now: one idle interval with the
    // last reading repeated, so the next one has the true rate. Gone for
    // longer, its kinds are absent (and their first interval back has no rate).
    if (lost && q->read[SEC_NFS].time > 0.0 && q->read[SEC_NFS].loop == loop - 1) {
        p->nfs = q->nfs;
        now = before;
        reading_repeated(SEC_NFS);
        return;
    }
    reading_taken(SEC_NFS);
    item_places_begin(now, nfs_kinds);
    for (int k = 0; k < NFS_KINDS; k++)
        if (seen & (1 << k))
            item_place(nfs_kinds, now, k, kinds[k].tag);
}

static float rates_of(double *out, const long *now, const long *before, int n, double secs)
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

nfs_rates nfs_rate(const nfs_stat &now, const nfs_stat &before, double secs,
                   const rate_state *states)
{
    nfs_rates r;
    float *totals[NFS_KINDS] = {&r.v2c_total, &r.v2s_total, &r.v3c_total,
                                &r.v3s_total, &r.v4c_total, &r.v4s_total};
    for (int k = 0; k < NFS_KINDS; k++) {
        r.state[k] = states ? states[k] : *found_flag[k] ? RATE_GIVEN : RATE_UNSEEN;
        bool given = r.state[k] == RATE_GIVEN || !states;
        *totals[k] = rates_of(kind_rates(r, k), kind_values(now, k), kind_values(before, k), kinds[k].count,
                              given ? secs : 0.0);
    }
    v2c_total = r.v2c_total;
    v2s_total = r.v2s_total;
    v3c_total = r.v3c_total;
    v3s_total = r.v3s_total;
    v4c_total = r.v4c_total;
    v4s_total = r.v4s_total;
    return r;
}

void nfs_header_lines(FILE *out, int which)
{
    for (int k = 0; k < NFS_KINDS; k++) {
        if (!(which & (1 << k)))
            continue;
        fprintf(out, "%s", kinds[k].title);
        for (int i = 0; i < kinds[k].count; i++)
            fprintf(out, ",%s", kinds[k].names[i]);
        fprintf(out, "\n");
    }
}

// The version 4 lines carry an empty field after the snapshot tag (their
// values stand one column right of the names).
static void data(FILE *out, int k, const char *tag, rate_state state, const double *rates)
{
    if (state == RATE_UNSEEN)
        return;
    const kind_info &kind = kinds[k];
    value_line line(out);
    if (show_rrd) {
        line.text("rrdtool update ");
        line.text(kind.rrd);
        line.sep(' ');
        line.text(tag);
    } else {
        line.text(kind.tag);
        line.sep(',');
        line.text(tag);
        if (kind.empty_field)
            line.sep(',');
    }
    for (int i = 0; i < kind.count; i++) {
        line.sep(show_rrd ? ':' : ',');
        if (show_rrd ? state == RATE_GIVEN : state != RATE_ABSENT)
            line.tenths(rates[i]);
        else if (show_rrd)
            line.text("U");
    }
    line.sep('\n');
}

void nfs_data_lines(FILE *out, const char *tag, const nfs_rates &r)
{
    for (int k = 0; k < NFS_KINDS; k++)
        data(out, k, tag, r.state[k], kind_rates(r, k));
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
    nfs_report();
}

void nfs_report()
{
    const item_places &now = nfs_places[snapshot_index(p)];
    const item_places &before = nfs_places[snapshot_index(q)];
    // With no earlier reading (the first pass) every kind has zero rates.
    bool before_read = q->read[SEC_NFS].time > 0.0;
    rate_state states[NFS_KINDS];
    int fresh = 0;   // kinds without a header line yet
    for (int k = 0; k < NFS_KINDS; k++) {
        int c = item_find(nfs_kinds, kinds[k].tag);
        if (c < 0)
            states[k] = RATE_UNSEEN;
        else if (item_at(now, c) < 0)
            states[k] = RATE_ABSENT;
        else if (before_read && item_at(before, c) < 0)
            states[k] = RATE_NONE;
        else
            states[k] = RATE_GIVEN;
        if (c >= nfs_kinds.header_columns)
            fresh |= 1 << k;
    }
    // Divided by the time between the two readings, which is longer than one
    // interval after the section was off or a file unreadable.
    nfs_rates r = nfs_rate(p->nfs, q->nfs, reading_elapsed(SEC_NFS), states);
    if (cursed) {
        draw_nfs(padnfs, r, show_nfs);
        place_pad(padnfs, 24);
        return;
    }
    // A kind seen for the first time: its header line just before its first data line.
    if (fresh && !show_rrd)
        nfs_header_lines(fp, fresh);
    item_header_written(nfs_kinds);
    nfs_data_lines(fp, timestamp(loop, timer), r);
}
