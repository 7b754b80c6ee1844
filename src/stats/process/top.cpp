// Top processes: pairing with the previous sample, ranking, the name filter,
// the TOP lines and the section entry point.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "record/record.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/process/process.h"
#include "stats/process/top_screen.h"

struct topper *topper = nullptr;
int topper_size = 0;
double ignore_io_threshold = 0.1;

static int clamp_int(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

int cpu_compare(const void *a, const void *b)
{
    const struct topper *x = (const struct topper *)a;
    const struct topper *y = (const struct topper *)b;
    return clamp_int((long long)y->time - (long long)x->time);
}

int size_compare(const void *a, const void *b)
{
    const struct topper *x = (const struct topper *)a;
    const struct topper *y = (const struct topper *)b;
    return trunc_int(y->size - x->size);
}

int cmdcheck(const char *name)
{
    int entries = cmdfound < 64 ? cmdfound : 64;
    for (int i = 0; i < entries; i++) {
        const char *entry = cmdlist[i];
        if (!entry || entry[0] == '\0')
            continue;
        if (strncmp(name, entry, strlen(entry)) == 0)
            return 1;
    }
    return 0;
}

const char *get_state(char state)
{
    static char code[16];
    switch (state) {
    case 'D': return "DiskSleep";
    case 'R': return "Running  ";
    case 'S': return "Sleeping ";
    case 'T': return "Traced   ";
    case 'W': return "Paging   ";
    case 'Z': return "Zombie   ";
    default:
        snprintf(code, sizeof code, "%d", state);
        return code;
    }
}

// ---- pairing ----

// Open addressing over the previous records, so pairing costs one probe per
// process instead of a walk through the whole previous table. A process is its
// pid and its start time: a pid used again by a new process is not the old one.
static std::vector<int> slots;   // index + 1 of a previous record, 0 = empty

static inline unsigned pid_hash(int pid, unsigned mask)
{
    return ((unsigned)pid * 2654435761u) & mask;
}

static inline bool same_process(const procsinfo &a, int pid, unsigned long start_time)
{
    return a.pi_pid == pid && a.pi_start_time == start_time;
}

static unsigned build_table(const data &before)
{
    int count = before.procs ? before.proc_records : 0;
    if (count > before.nprocs)
        count = before.nprocs;
    size_t size = 16;
    while (size < (size_t)count * 2)
        size *= 2;
    slots.assign(size, 0);
    unsigned mask = (unsigned)size - 1;
    for (int k = 0; k < count; k++) {
        const procsinfo &rec = before.procs[k];
        for (unsigned h = pid_hash(rec.pi_pid, mask);; h = (h + 1) & mask) {
            if (slots[h] == 0) {
                slots[h] = k + 1;
                break;
            }
            if (same_process(before.procs[slots[h] - 1], rec.pi_pid, rec.pi_start_time))
                break;   // the first record of a process is the one paired
        }
    }
    return mask;
}

static int find_previous(const data &before, unsigned mask, const procsinfo &cur)
{
    for (unsigned h = pid_hash(cur.pi_pid, mask);; h = (h + 1) & mask) {
        int k = slots[h];
        if (k == 0)
            return -1;
        if (same_process(before.procs[k - 1], cur.pi_pid, cur.pi_start_time))
            return k - 1;
    }
}

static unsigned long long went_up(unsigned long long now, unsigned long long before)
{
    return now >= before ? now - before : 0;
}

int top_pair(const data &now, const data &before, struct topper *out, int room, double secs)
{
    int n = now.procs ? now.proc_records : 0;
    if (n > now.nprocs)
        n = now.nprocs;
    unsigned mask = build_table(before);
    int m = 0;
    for (int i = 0; i < n && m < room; i++) {
        const procsinfo &cur = now.procs[i];
        int k = find_previous(before, mask, cur);
        if (k < 0)
            continue;   // a new process: no rate in its first interval
        const procsinfo &old = before.procs[k];
        struct topper &t = out[m++];
        t.index = i;
        t.other = k;
        // A counter that went down used nothing, never a negative time.
        unsigned long long used = went_up((unsigned long long)cur.pi_utime + cur.pi_stime,
                                          (unsigned long long)old.pi_utime + old.pi_stime);
        t.time = used > INT_MAX ? INT_MAX : (int)used;
        t.size = (double)cur.statm_resident;
        unsigned long long io = went_up(cur.pi_delayacct_blkio_ticks, old.pi_delayacct_blkio_ticks);
        t.io = secs > 0.0 ? (double)io / secs : 0.0;
    }
    return m;
}

void top_rank(struct topper *t, int m, int mode)
{
    if (m > 1)
        qsort(t, (size_t)m, sizeof *t, mode == 4 ? size_compare : cpu_compare);
}

top_figures top_derive(const procsinfo &now, const procsinfo &before, int time, double secs)
{
    top_figures f{};
    if (secs <= 0.0)
        return f;
    f.cpu = time / secs;
    f.usr = (double)went_up(now.pi_utime, before.pi_utime) / secs;
    f.sys = (double)went_up(now.pi_stime, before.pi_stime) / secs;
    f.minflt = trunc_int((double)went_up(now.pi_minflt, before.pi_minflt) / secs);
    f.majflt = trunc_int((double)went_up(now.pi_majflt, before.pi_majflt) / secs);
    f.iowait = went_up(now.pi_delayacct_blkio_ticks, before.pi_delayacct_blkio_ticks);
    return f;
}

// ---- texts ----

void file_name_text(char *out, size_t size, const char *name)
{
    csv_name(out, size, name);
}

// ---- recording lines ----

void top_header_lines(FILE *out)
{
    fprintf(out, "TOP,%%CPU Utilisation\n");
    fprintf(out, "TOP,+PID,Time,%%CPU,%%Usr,%%Sys,Size,ResSet,ResText,ResData,ShdLib,"
                 "MinorFault,MajorFault,Command,Threads,IOwaitTm\n");
}

void top_headers(FILE *out)
{
    if (show_top)
        top_header_lines(out);
}

void top_lines(FILE *out, const data &now, const data &before, const struct topper *t, int m,
               double secs, const char *tag)
{
    for (int j = 0; j < m; j++) {
        const procsinfo &cur = now.procs[t[j].index];
        const procsinfo &old = before.procs[t[j].other];
        top_figures f = top_derive(cur, old, t[j].time, secs);
        if (cmdfound) {
            if (!cmdcheck(cur.pi_comm))
                continue;
        } else if (!(f.cpu > ignore_procdisk_threshold)) {
            continue;
        }
        char name[sizeof cur.pi_comm];
        file_name_text(name, sizeof name, cur.pi_comm);
        fprintf(out, "TOP,%07d,%s,%.1f,%.1f,%.1f,%lu,%lu,%lu,%lu,%lu,%d,%d,%s,%ld,%llu\n",
                cur.pi_pid, tag, f.cpu, f.usr, f.sys, cur.statm_size * 4, cur.statm_resident * 4,
                cur.statm_trs * 4, cur.statm_drs * 4, cur.statm_share * 4, f.minflt, f.majflt,
                name, cur.pi_num_threads, f.iowait);
        if (show_args)
            args_output_to(out, cur.pi_pid, loop, cur.pi_comm);
    }
}

// ---- the section ----

void process_first_sample()
{
    int count = getprocs(0);
    for (data &d : database) {
        free(d.procs);
        d.procs = (procsinfo *)calloc((size_t)(count > 0 ? count : 1), sizeof(procsinfo));
        d.nprocs = d.procs ? count : 0;
        d.proc_records = 0;
    }
    free(topper);
    topper = (struct topper *)calloc(200, sizeof(struct topper));
    topper_size = topper ? 200 : 0;
    // -T on the screen shows command lines from the start, not after two u presses.
    if (cursed && show_args)
        args_load();
}

// Reads the rest of statm for the ranked records that are shown or written
// (`presented` says which), dropping those whose process has ended since, as
// if it had not been sampled. Returns the records left.
template <class F> static int top_complete(data &now, struct topper *t, int m, F presented)
{
    int kept = 0;
    for (int j = 0; j < m; j++) {
        procsinfo &cur = now.procs[t[j].index];
        if (presented(t[j], cur) && !proc_statm_read(cur.pi_pid, &cur))
            continue;
        t[kept++] = t[j];
    }
    return kept;
}

// /proc could not be listed: this interval repeats the previous records, an
// idle interval, and the next one divides by the time since they were read.
static int top_repeat()
{
    int n = q->procs ? q->proc_records : 0;
    if (n > q->nprocs)
        n = q->nprocs;
    if (!procs_grow(*p, n))
        n = p->nprocs;
    if (n > 0)
        memcpy((void *)p->procs, (const void *)q->procs, sizeof(procsinfo) * (size_t)n);
    reading_repeated(SEC_TOP);
    return n;
}

void section_top()
{
    int statm_read;
    // The processes are read now, whatever the loop's clock says: after the
    // section was off, the change since its last reading spans that whole time.
    reading_taken(SEC_TOP);
    int n = proc_census(*p, &statm_read);
    if (n < 0)
        n = top_repeat();
    p->proc_records = n;
    double secs = reading_elapsed(SEC_TOP);
    // The previous snapshot never held a reading: nothing to pair with.
    bool first_pass = q->read[SEC_TOP].time <= 0.0;
    if (topper_size < n) {
        void *bigger = realloc(topper, sizeof(struct topper) * ((size_t)n + 1));
        if (bigger) {
            topper = (struct topper *)bigger;
            topper_size = n;
        }
    }
    int m = topper && !first_pass ? top_pair(*p, *q, topper, topper_size, secs) : 0;
    top_rank(topper, m, show_topmode);
    if (cursed) {
        // No more rows than the screen has can be shown.
        int rows = 0;
        auto shown = [&rows](const struct topper &, const procsinfo &cur) {
            if (rows >= LINES + 3 || (cmdfound && show_topmode != 1 && !cmdcheck(cur.pi_comm)))
                return false;
            rows++;
            return true;
        };
        if (!statm_read)
            m = top_complete(*p, topper, m, shown);
        int placed = draw_top(padtop, *p, *q, topper, m, n, secs, top_first_time || first_pass);
        top_first_time = 0;
        place_pad(padtop, placed);
    } else {
        auto written = [secs](const struct topper &t, const procsinfo &cur) {
            if (cmdfound)
                return cmdcheck(cur.pi_comm) != 0;
            const procsinfo &old = q->procs[t.other];
            return top_derive(cur, old, t.time, secs).cpu > ignore_procdisk_threshold;
        };
        if (!statm_read)
            m = top_complete(*p, topper, m, written);
        top_lines(fp, *p, *q, topper, m, secs, timestamp(loop, timer));
    }
}
