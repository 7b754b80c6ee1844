// User-defined disk groups: the group file, the BBBG listing, the DG lines and
// the group pad.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "record/record.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/disk/disk.h"
#include "stats/process/process.h"

// Turns a text file of named disk groups into lists of disk table columns, then reports each
// group's figures as recording lines or as a screen pad. The file is read once, after the first
// disk sample has filled the table, because a name is resolved to its column at that moment and
// unknown names are dropped. Every interval, sum_group adds up the members' counter changes from a
// disk_pair, and both outputs derive their rates, sizes and averages from those sums. The groups
// live in the globals below, which dgroup_read fills and the listing and drawing code reads.
int dgroup_total_groups = 0;
char *dgroup_name[DGROUP_MAX];
// One flat array: group g's members start at g * DGROUP_NAMES, so group 2 begins at index 1024,
// and dgroup_disks[g] says how many entries are in use.
int *dgroup_data = nullptr;
int dgroup_disks[DGROUP_MAX];
// Counts memberships, so a disk listed in two groups counts twice.
int dgroup_total_disks = 0;

static bool word_char(char c)
{
    // The cast matters because isalnum is undefined for negative values, which a plain char above
    // 127 can be.
    return isalnum((unsigned char)c) || c == '_' || c == '-' || c == '/';
}

// An overlong word is consumed to its end though only size - 1 characters are kept, so its tail is
// not taken for another word. From "web, sda" it stores "web" and returns a pointer to "sda". Text
// that starts with a blank or punctuation stores an empty word.
const char *save_word(const char *in, char *out, size_t size)
{
    size_t n = 0;
    for (; word_char(*in); in++)
        if (n + 1 < size)
            out[n++] = *in;
    if (size > 0)
        out[n] = '\0';
    while (*in && !isalnum((unsigned char)*in))
        in++;
    return in;
}

const char *save_word(const char *in, char *out)
{
    return save_word(in, out, 1024);
}

// The pointers are nulled as they are freed, so a later dgroup_read can free a name slot or
// allocate the array again without touching old memory. dgroup_loaded is left as it was.
void dgroup_reset()
{
    for (auto &name : dgroup_name) {
        free(name);
        name = nullptr;
    }
    for (int &n : dgroup_disks)
        n = 0;
    free(dgroup_data);
    dgroup_data = nullptr;
    dgroup_total_groups = 0;
    dgroup_total_disks = 0;
}

// Replaces whatever groups were read before. For "web sda nope sdb", with sda in column 0 and sdb
// in column 1, the group web gets columns 0 and 1: the unknown name is reported and leaves no gap.
void dgroup_read(FILE *f, const item_table &t)
{
    if (!dgroup_data)
        dgroup_data = (int *)malloc(sizeof(int) * DGROUP_MAX * DGROUP_NAMES);
    for (int i = 0; i < DGROUP_MAX * DGROUP_NAMES; i++)
        dgroup_data[i] = -1;
    for (int &members : dgroup_disks)
        members = 0;
    dgroup_total_disks = 0;

    static char line[4096];   // longer lines come in pieces, each read as a line
    static char word[1024];
    dgroup_total_groups = 0;
    // The group count is tested before fgets, so reading stops once the table is full. A line
    // without a leading word takes no group slot.
    while (dgroup_total_groups < DGROUP_MAX && fgets(line, sizeof line, f)) {
        const char *at = save_word(line, word, sizeof word);
        if (word[0] == '\0') {
            fprintf(stderr, "ERROR kelp:ignoring odd line in diskgroup file \"%s\"\n", line);
            continue;
        }
        int g = dgroup_total_groups++;
        free(dgroup_name[g]);
        dgroup_name[g] = strdup(word);
        // Counting names tried, found or not, keeps the members within the group's DGROUP_NAMES
        // slots. The loop ends because at stands on a letter or digit, so each save_word call
        // moves forward.
        for (int names = 0; names < DGROUP_NAMES && *at; names++) {
            at = save_word(at, word, sizeof word);
            int column = item_find(t, word);
            if (column < 0) {
                fprintf(stderr,
                        "ERROR kelp:diskgroup file - failed to find disk=%s for group=%s disks "
                        "known=%d\n",
                        word, dgroup_name[g], item_count(t));
                continue;
            }
            dgroup_data[g * DGROUP_NAMES + dgroup_disks[g]] = column;
            dgroup_disks[g]++;
            dgroup_total_disks++;
        }
    }
}

// dgroup_loaded acts as a small state: 1 means a file is waiting to be read, 2 that its groups are
// usable. Any other value, or a second call, returns at once. A file that cannot be opened ends
// the program with status 9.
void load_dgroup(const item_table &t)
{
    if (dgroup_loaded != 1)
        return;
    FILE *f = fopen(dgroup_filename, "re");
    if (!f) {
        perror("opening disk group file");
        fprintf(stderr, "ERROR: failed to open %s\n", dgroup_filename);
        exit(9);
    }
    dgroup_read(f, t);
    fclose(f);
    dgroup_loaded = 2;
}

// The format must hold exactly one %s, which receives the host name.
static void list_names(FILE *out, const char *format)
{
    fprintf(out, format, csv_name(hostname).c_str());
    for (int g = 0; g < dgroup_total_groups; g++)
        fprintf(out, ",%s", csv_name(dgroup_name[g]).c_str());
    fputc('\n', out);
}

// The header and data lines both ask this, so they agree on how many kinds there are.
static bool extended_groups()
{
    return extended_disk && disk_mode == 2;
}

void list_dgroup(FILE *out, const item_table &t)
{
    if (dgroup_total_groups > 0) {
        fprintf(out, "BBBG,%03d,User Defined Disk Groups Name,Disks\n", 0);
        int line_no = 1;
        for (int g = 0; g < dgroup_total_groups; g++) {
            std::string group = csv_name(dgroup_name[g]);
            fprintf(out, "BBBG,%03d,%s", line_no++, group.c_str());
            for (int j = 0; j < dgroup_disks[g]; j++) {
                // Splits a long group once: 200 members give 128 names on the first line and 72 on
                // the continuation, which takes its own line number. A group of exactly 128 stays
                // on one line.
                if (j == 128)
                    fprintf(out, "\nBBBG,%03d,%s continued", line_no++, group.c_str());
                // The stored columns index t.names directly, so t must be the table that
                // dgroup_read resolved the names against.
                const std::string &name = t.names[(size_t)dgroup_data[g * DGROUP_NAMES + j]];
                fprintf(out, ",%s", csv_name(name.c_str()).c_str());
            }
            fputc('\n', out);
        }
    }
    // These headers are written even with no groups, in the same order as dg_kinds.
    list_names(out, "DGBUSY,Disk Group Busy %s");
    list_names(out, "DGREAD,Disk Group Read KB/s %s");
    list_names(out, "DGWRITE,Disk Group Write KB/s %s");
    list_names(out, "DGSIZE,Disk Group Block Size KB %s");
    list_names(out, "DGXFER,Disk Group Transfers/s %s");
    if (extended_groups()) {
        list_names(out, "DGREADS,Disk Group read/s %s");
        list_names(out, "DGREADMERGE,Disk Group merged read/s %s");
        list_names(out, "DGREADSERV,Disk Group read service time (SUM ms) %s");
        list_names(out, "DGWRITES,Disk Group write/s %s");
        list_names(out, "DGWRITEMERGE,Disk Group merged write/s %s");
        list_names(out, "DGWRITESERV,Disk Group write service time (SUM ms) %s");
        list_names(out, "DGINFLIGHT,Disk Group in flight IO %s");
        list_names(out, "DGIOTIME,Disk Group time spent for IO (ms) %s");
    }
}

namespace {

// One group's sums over its members present; a member listed twice adds twice.
struct group_sums {
    double busy = 0.0;   // sum of the rated members' busy percent
    // Apart from inflight, these are changes over the interval, not yet divided by time.
    uint64_t rkb = 0, wkb = 0, xfers = 0, reads = 0, rmerge = 0, rmsec = 0;
    uint64_t writes = 0, wmerge = 0, wmsec = 0, inflight = 0, time = 0;
    int members = 0;   // listed in the group file
    int present = 0;   // in the current snapshot
    int rated = 0;     // with a rate this interval
};

group_sums sum_group(int g, const disk_pair &d)
{
    group_sums s;
    s.members = dgroup_disks[g];
    for (int j = 0; j < dgroup_disks[g]; j++) {
        disk_match m = disk_column(d, dgroup_data[g * DGROUP_NAMES + j]);
        if (!m.now)
            continue;
        const dsk_stat &a = *m.now;
        const dsk_stat &b = *m.before;
        s.present++;
        // A level needs no earlier reading, so a member without a rate still contributes here but
        // not to the sums below.
        s.inflight += a.dk_inflight;
        if (!m.rated)
            continue;
        s.rated++;
        // Hundredths of a second busy per second elapsed is already a percentage: 50 hundredths
        // over 2 seconds gives 25.
        s.busy += disk_rate(a.dk_time, b.dk_time, d.elapsed);
        s.rkb += disk_delta(a.dk_rkb, b.dk_rkb);
        s.wkb += disk_delta(a.dk_wkb, b.dk_wkb);
        s.xfers += disk_delta(a.dk_xfers, b.dk_xfers);
        s.reads += disk_delta(a.dk_reads, b.dk_reads);
        s.rmerge += disk_delta(a.dk_rmerge, b.dk_rmerge);
        s.rmsec += disk_delta(a.dk_rmsec, b.dk_rmsec);
        s.writes += disk_delta(a.dk_writes, b.dk_writes);
        s.wmerge += disk_delta(a.dk_wmerge, b.dk_wmerge);
        s.wmsec += disk_delta(a.dk_wmsec, b.dk_wmsec);
        s.time += disk_delta(a.dk_time, b.dk_time);
    }
    return s;
}

// The average busy of the members that have a rate: a member just back, or
// absent, does not pull it down.
double average_busy(const group_sums &s)
{
    // With two rated members at 30 and 50 percent and a third just back, this is 80 / 2 = 40.
    return s.rated ? s.busy / s.rated : 0.0;
}

double per_second(uint64_t change, double elapsed)
{
    return elapsed > 0.0 ? (double)change / elapsed : 0.0;
}

// The values index dg_kinds, so both must keep the same order. DG_READS also serves as the number
// of basic kinds, so the extended ones must stay after DG_XFER.
enum dg_kind {
    DG_BUSY, DG_READ, DG_WRITE, DG_SIZE, DG_XFER,
    DG_READS, DG_READMERGE, DG_READSERV, DG_WRITES, DG_WRITEMERGE, DG_WRITESERV,
    DG_INFLIGHT, DG_IOTIME, DG_KINDS
};

struct dg_text {
    const char *tag;
    const char *rrd;   // null: no rrd form
};

const dg_text dg_kinds[DG_KINDS] = {
    {"DGBUSY", "dgbusy.rdd"},   {"DGREAD", "dgread.rdd"}, {"DGWRITE", "dgwrite.rdd"},
    {"DGSIZE", "dgbsize.rdd"},  {"DGXFER", "dgxfer.rdd"}, {"DGREADS", nullptr},
    {"DGREADMERGE", nullptr},   {"DGREADSERV", nullptr},  {"DGWRITES", nullptr},
    {"DGWRITEMERGE", nullptr},  {"DGWRITESERV", nullptr}, {"DGINFLIGHT", nullptr},
    {"DGIOTIME", nullptr},
};

double dg_value(int k, const group_sums &s, double elapsed)
{
    switch (k) {
    case DG_BUSY:
        return (double)(float)average_busy(s);
    case DG_READ:
        return per_second(s.rkb, elapsed);
    case DG_WRITE:
        return per_second(s.wkb, elapsed);
    case DG_SIZE:
        // KB per transfer needs no elapsed time: 300 KB read and 100 KB written in 50 transfers
        // give 8.0.
        if (s.rkb + s.wkb == 0 || s.xfers == 0)
            return 0.0;
        return (double)(s.rkb + s.wkb) / (double)s.xfers;
    case DG_XFER:
        return per_second(s.xfers, elapsed);
    case DG_READS:
        return per_second(s.reads, elapsed);
    case DG_READMERGE:
        return per_second(s.rmerge, elapsed);
    case DG_READSERV:
        // The members' milliseconds added together, not an average per read.
        return (double)s.rmsec;
    case DG_WRITES:
        return per_second(s.writes, elapsed);
    case DG_WRITEMERGE:
        return per_second(s.wmerge, elapsed);
    case DG_WRITESERV:
        return (double)s.wmsec;
    case DG_INFLIGHT:
        return (double)s.inflight;
    default:
        return (double)s.time * 10.0;   // hundredths of a second to ms
    }
}

} // namespace

void dgroup_record_lines(FILE *out, const disk_pair &d, const char *tag)
{
    group_sums sums[DGROUP_MAX];
    // Summed once per group up front, since every kind's line below needs the same sums.
    for (int g = 0; g < dgroup_total_groups; g++)
        sums[g] = sum_group(g, d);
    int count = extended_groups() ? DG_KINDS : DG_READS;
    for (int k = 0; k < count; k++) {
        // A kind without an rrd file name is written in the comma form even when rrd output is on.
        bool rrd = show_rrd && dg_kinds[k].rrd;
        if (rrd)
            fprintf(out, "rrdtool update %s %s", dg_kinds[k].rrd, tag);
        else
            fprintf(out, "%s,%s", dg_kinds[k].tag, tag);
        for (int g = 0; g < dgroup_total_groups; g++) {
            char text[48];
            text[0] = rrd ? ':' : ',';
            char *end;
            // A group whose names were all unknown has no members and skips this branch, so it
            // reports zero rather than an empty field.
            if (sums[g].members > 0 && sums[g].present == 0) {
                // Every member is gone: nothing measured, an empty field.
                end = text + 1;
                if (rrd)
                    *end++ = 'U';
            } else if (rrd && sums[g].rated == 0 && sums[g].present > 0 && d.elapsed > 0.0) {
                // Members back after a gap, none with a rate yet: unknown to
                // rrdtool, not a quiet interval.
                end = text + 1;
                *end++ = 'U';
            } else {
                end = format_tenths(text + 1, dg_value(k, sums[g], d.elapsed));
            }
            fwrite(text, 1, (size_t)(end - text), out);
        }
        fputc('\n', out);
    }
}

int draw_dgroup(WINDOW *pad, const disk_pair &d)
{
    // Banner, column heading and totals take three rows, so 5 groups need 8.
    int rows = dgroup_total_groups + 3;
    if (getmaxy(pad) < rows)
        wresize(pad, rows, getmaxx(pad));
    draw_banner(pad, "Disk-Group-I/O");
    // Clears to the bottom of the pad, because the notices below use only one row and would leave
    // old figures under them.
    for (int r = 1; r < getmaxy(pad); r++) {
        wmove(pad, r, 0);
        wclrtoeol(pad);
    }
    if (dgroup_loaded != 2 || dgroup_total_disks == 0) {
        mvwprintw(pad, 1, 1, "%s", "No Disk Groups found use -g groupfile when starting kelp");
        return rows;
    }
    // Clearing the flag lets the next draw with a usable elapsed time show figures.
    if (disk_first_time || d.elapsed <= 0.0) {
        mvwprintw(pad, 1, 1, "%s", "Please wait - collecting disk data");
        disk_first_time = 0;
        return rows;
    }
    mvwprintw(pad, 1, 1, "%s",
              "Name          Disks AvgBusy Read|Write-KB/s  TotalMB/s   xfers/s BlockSizeKB");
    float total_busy = 0.0f, total_read = 0.0f, total_write = 0.0f, total_xfers = 0.0f;
    int total_present = 0;
    for (int g = 0; g < dgroup_total_groups; g++) {
        group_sums s = sum_group(g, d);
        double read = per_second(s.rkb, d.elapsed);
        double write = per_second(s.wkb, d.elapsed);
        double xfers = per_second(s.xfers, d.elapsed);
        float size = read + write == 0.0 || xfers == 0.0 ? 0.0f : (float)((read + write) / xfers);
        char name[64];
        screen_text(name, sizeof name, dgroup_name[g]);
        mvwprintw(pad, 2 + g, 1, "%-14s   %3d %5.1f%% %9.1f|%-9.1f %6.1f %9.1f %6.1f ", name,
                  s.present, average_busy(s), read, write, (read + write) / 1024.0, xfers,
                  (double)size);
        total_busy += (float)s.busy;   // every member's busy: the row is the members' average
        total_read += (float)read;
        total_write += (float)write;
        total_xfers += (float)xfers;
        // Adds rated members, whatever the variable's name, because it divides total_busy. Groups
        // with members at 10 and 30 percent and at 80 percent give 120 / 3 = 40, not the 50 that
        // averaging the two group averages would give.
        total_present += s.rated;
    }
    mvwprintw(pad, 2 + dgroup_total_groups, 1,
              "Groups=%2d TOTALS %3d %5.1f%% %9.1f|%-9.1f %6.1f %9.1f", dgroup_total_groups,
              dgroup_total_disks,
              total_present ? (double)(total_busy / (float)total_present) : 0.0,
              (double)total_read, (double)total_write,
              (double)((total_read + total_write) / 1024.0f), (double)total_xfers);
    return rows;
}
