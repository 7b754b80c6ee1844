// The census of processes: /proc listing, stat and statm parsing, array sizing.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "stats/process/process.h"

int isnumbers(const char *s)
{
    if (*s == '\0')
        return 0;
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return 0;
    return 1;
}

// ---- number scanning ----
//
// A few thousand processes are parsed every interval, and sscanf with forty
// conversions is much of a monitor's cost there. The scanner below reads only
// the plain forms the kernel writes (blanks, an optional '-' where the field is
// signed, digits that cannot overflow); on anything else it gives up and the
// caller lets sscanf read the text, so both always agree.

static inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct scanner {
    const char *s;
    bool ok = true;

    // Digits after the blanks; false when there are none or too many.
    bool digits(unsigned long long &v, int max_digits)
    {
        while (is_space(*s))
            s++;
        const char *start = s;
        unsigned long long n = 0;
        // Nineteen digits cannot overflow: only a twentieth is checked.
        while ((unsigned)(*s - '0') < 10 && s - start < 19)
            n = n * 10 + (unsigned)(*s++ - '0');
        if ((unsigned)(*s - '0') < 10) {
            unsigned d = (unsigned)(*s - '0');
            if (n > (ULLONG_MAX - d) / 10)
                return ok = false;
            n = n * 10 + d;
            s++;
            if ((unsigned)(*s - '0') < 10)
                return ok = false;
        }
        if (s == start || s - start > max_digits)
            return ok = false;
        // What follows must end the number as sscanf would see it: a blank or
        // the end. "12-3" reads as two numbers there, and is left to sscanf.
        if (*s != '\0' && !is_space(*s))
            ok = false;
        v = n;
        return ok;
    }
    template <class T> void u(T &out)
    {
        unsigned long long v = 0;
        if (ok && digits(v, 20))
            out = (T)v;
    }
    template <class T> void d(T &out, int max_digits)
    {
        if (!ok)
            return;
        while (is_space(*s))
            s++;
        bool neg = *s == '-';
        if (neg)
            s++;
        if (is_space(*s)) {   // sscanf wants the digits right after the sign
            ok = false;
            return;
        }
        unsigned long long v = 0;
        if (digits(v, max_digits))
            out = neg ? (T)(-(long long)v) : (T)v;
    }
};

static const char stat_format[] =
    "%c %d %d %d %d %d %lu %lu %lu %lu %lu %lu %lu %ld %ld %ld %ld %ld %ld %lu %lu %ld %lu "
    "%lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %d %d %lu %lu %llu";

static int stat_fields_sscanf(const char *s, procsinfo *r)
{
    return sscanf(s, stat_format, &r->pi_state, &r->pi_ppid, &r->pi_pgrp, &r->pi_session,
                  &r->pi_tty_nr, &r->pi_tty_pgrp, &r->pi_flags, &r->pi_minflt, &r->pi_cmin_flt,
                  &r->pi_majflt, &r->pi_cmaj_flt, &r->pi_utime, &r->pi_stime, &r->pi_cutime,
                  &r->pi_cstime, &r->pi_pri, &r->pi_nice, &r->pi_num_threads,
                  &r->pi_it_real_value, &r->pi_start_time, &r->pi_vsize, &r->pi_rss,
                  &r->pi_rlim_cur, &r->pi_start_code, &r->pi_end_code, &r->pi_start_stack,
                  &r->pi_esp, &r->pi_eip, &r->pi_pending_signal, &r->pi_blocked_sig,
                  &r->pi_sigign, &r->pi_sigcatch, &r->pi_wchan, &r->pi_nswap, &r->pi_cnswap,
                  &r->pi_exit_signal, &r->pi_cpu, &r->pi_rt_priority, &r->pi_policy,
                  &r->pi_delayacct_blkio_ticks);
}

// The forty fields after the name; 40 when all were read, -1 when the fast
// scan gave up (nothing is known about the count then).
static int stat_fields_fast(const char *s, procsinfo *r)
{
    if (*s == '\0')
        return -1;
    procsinfo t;
    memset(&t, 0, sizeof t);   // padding too, so records compare whole
    t.pi_state = *s;
    scanner sc{s + 1};
    sc.d(t.pi_ppid, 9);
    sc.d(t.pi_pgrp, 9);
    sc.d(t.pi_session, 9);
    sc.d(t.pi_tty_nr, 9);
    sc.d(t.pi_tty_pgrp, 9);
    sc.u(t.pi_flags);
    sc.u(t.pi_minflt);
    sc.u(t.pi_cmin_flt);
    sc.u(t.pi_majflt);
    sc.u(t.pi_cmaj_flt);
    sc.u(t.pi_utime);
    sc.u(t.pi_stime);
    sc.d(t.pi_cutime, 18);
    sc.d(t.pi_cstime, 18);
    sc.d(t.pi_pri, 18);
    sc.d(t.pi_nice, 18);
    sc.d(t.pi_num_threads, 18);
    sc.d(t.pi_it_real_value, 18);
    sc.u(t.pi_start_time);
    sc.u(t.pi_vsize);
    sc.d(t.pi_rss, 18);
    sc.u(t.pi_rlim_cur);
    sc.u(t.pi_start_code);
    sc.u(t.pi_end_code);
    sc.u(t.pi_start_stack);
    sc.u(t.pi_esp);
    sc.u(t.pi_eip);
    sc.u(t.pi_pending_signal);
    sc.u(t.pi_blocked_sig);
    sc.u(t.pi_sigign);
    sc.u(t.pi_sigcatch);
    sc.u(t.pi_wchan);
    sc.u(t.pi_nswap);
    sc.u(t.pi_cnswap);
    sc.d(t.pi_exit_signal, 9);
    sc.d(t.pi_cpu, 9);
    sc.u(t.pi_rt_priority);
    sc.u(t.pi_policy);
    // The last field may be followed by anything: newer kernels add fields.
    unsigned long long v = 0;
    if (sc.ok) {
        while (is_space(*sc.s))
            sc.s++;
        const char *start = sc.s;
        for (; *sc.s >= '0' && *sc.s <= '9'; sc.s++) {
            unsigned dgt = (unsigned)(*sc.s - '0');
            if (sc.s - start >= 20 || v > (ULLONG_MAX - dgt) / 10) {
                sc.ok = false;
                break;
            }
            v = v * 10 + dgt;
        }
        if (sc.s == start)
            sc.ok = false;
    }
    if (!sc.ok)
        return -1;
    t.pi_delayacct_blkio_ticks = v;
    // Only the fields after the name are copied, as sscanf would write them.
    size_t from = offsetof(procsinfo, pi_state);
    size_t to = offsetof(procsinfo, pi_delayacct_blkio_ticks) + sizeof t.pi_delayacct_blkio_ticks;
    memcpy((char *)r + from, (char *)&t + from, to - from);
    return 40;
}

static int statm_sscanf(const char *s, procsinfo *r)
{
    return sscanf(s, "%lu %lu %lu %lu %lu %lu %lu", &r->statm_size, &r->statm_resident,
                  &r->statm_share, &r->statm_trs, &r->statm_lrs, &r->statm_drs, &r->statm_dt);
}

static int statm_fast(const char *s, procsinfo *r)
{
    unsigned long v[7];
    scanner sc{s};
    for (int i = 0; i < 6; i++)
        sc.u(v[i]);
    if (!sc.ok)
        return -1;
    unsigned long long last = 0;
    while (is_space(*sc.s))
        sc.s++;
    const char *start = sc.s;
    for (; *sc.s >= '0' && *sc.s <= '9'; sc.s++) {
        unsigned dgt = (unsigned)(*sc.s - '0');
        if (sc.s - start >= 20 || last > (ULLONG_MAX - dgt) / 10)
            return -1;
        last = last * 10 + dgt;
    }
    if (sc.s == start)
        return -1;
    v[6] = (unsigned long)last;
    r->statm_size = v[0];
    r->statm_resident = v[1];
    r->statm_share = v[2];
    r->statm_trs = v[3];
    r->statm_lrs = v[4];
    r->statm_drs = v[5];
    r->statm_dt = v[6];
    return 7;
}

// ---- the stat text ----

// The name runs from the first '(' to the last ')', so a process cannot
// shift its own fields by putting ") " in its name. Returns the position of
// the last ')', or null when the pid and '(' are not there (count in *count).
static const char *stat_name(const char *text, procsinfo *rec, int *count)
{
    *count = 0;
    const char *s = text;
    while (is_space(*s))
        s++;
    // Plain pids only; other forms go through sscanf for the same result.
    bool neg = *s == '-';
    const char *digits = neg ? s + 1 : s;
    const char *e = digits;
    long long pid = 0;
    while (*e >= '0' && *e <= '9' && e - digits < 10)
        pid = pid * 10 + (*e++ - '0');
    if (e == digits || (*e >= '0' && *e <= '9') || pid > INT_MAX) {
        char name[64];
        int pid_int = 0;
        *count = sscanf(text, "%d (%63s)", &pid_int, name);
        if (*count < 1)
            return nullptr;
        // sscanf read a pid this scan does not take: find its '(' the same way.
        rec->pi_pid = pid_int;
        const char *open = strchr(text, '(');
        if (*count < 2 || !open)
            return nullptr;
        s = open;
    } else {
        rec->pi_pid = (int)(neg ? -pid : pid);
        *count = 1;
        s = e;
        while (is_space(*s))
            s++;
        if (*s != '(')
            return nullptr;
    }
    const char *open = s;
    const char *close = strrchr(open, ')');
    if (!close) {
        // sscanf's %s would still take a word here: count it as it would.
        const char *w = open + 1;
        while (is_space(*w))
            w++;
        *count = *w ? 2 : 1;
        return nullptr;
    }
    size_t len = (size_t)(close - open - 1);
    if (len > sizeof rec->pi_comm - 1)
        len = sizeof rec->pi_comm - 1;
    memcpy(rec->pi_comm, open + 1, len);
    rec->pi_comm[len] = '\0';
    *count = 2;
    return close;
}

static int parse_stat(const char *text, procsinfo *rec, FILE *diag, bool fast)
{
    int count;
    const char *close = stat_name(text, rec, &count);
    if (!close) {
        if (count != 2 && diag)
            fprintf(diag, "procsinfo sscanf returned = %d line=%s\n", count, text);
        return 0;   // a name without its ')' and blank: skipped silently
    }
    if (close[1] != ' ')
        return 0;
    const char *fields = close + 2;
    int got = fast ? stat_fields_fast(fields, rec) : -1;
    if (got < 0)
        got = stat_fields_sscanf(fields, rec);
    if (got != 40) {
        if (diag)
            fprintf(diag, "procsinfo2 sscanf wanted 40 returned = %d pid=%d line=%s\n", got,
                    rec->pi_pid, text);
        return 0;
    }
    return 1;
}

int parse_proc_stat(const char *text, procsinfo *rec, FILE *diag)
{
    return parse_stat(text, rec, diag, true);
}

int parse_proc_stat_sscanf(const char *text, procsinfo *rec)
{
    return parse_stat(text, rec, nullptr, false);
}

int parse_proc_statm(const char *text, procsinfo *rec, FILE *diag)
{
    int got = statm_fast(text, rec);
    if (got < 0)
        got = statm_sscanf(text, rec);
    if (got != 7) {
        if (diag)
            fprintf(diag, "sscanf wanted 7 returned = %d line=%s\n", got, text);
        return 0;
    }
    return 1;
}

int parse_proc_statm_sscanf(const char *text, procsinfo *rec)
{
    return statm_sscanf(text, rec) == 7 ? 1 : 0;
}

// ---- reading the files ----

// Reads at most `max` bytes of an open per-process file from its start.
static ssize_t read_at_start(int fd, char *buf, size_t max)
{
    size_t n = 0;
    while (n < max) {
        size_t want = max - n;
        ssize_t got = pread(fd, buf + n, want, (off_t)n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && n == 0)
            return -1;   // ESRCH: the process this descriptor was opened for has ended
        if (got <= 0)
            break;
        n += (size_t)got;
        // A kernel file gives all it has in one read: a short read is the end,
        // and asking again would cost a system call per process.
        if ((size_t)got < want)
            break;
    }
    buf[n] = '\0';
    return (ssize_t)n;
}

// A process's stat file, and its statm file while there are few enough
// processes to read it for all, stay open between intervals and are read
// again from the start: one system call per file where opening, reading and
// closing took three. A descriptor whose process has ended reads ESRCH; the
// pid's file is then opened afresh, for whatever process has the pid now.
// Files that are reopened at every read (KELPBUG1) are never kept.
namespace {

struct held_files {
    int fd[2] = {-1, -1};   // stat, statm
    unsigned seen = 0;      // census that last listed the pid
};

std::unordered_map<int, held_files> held;
unsigned census_no;
long held_fds;    // descriptors in `held`
long held_room;   // descriptors `held` may have at most

// Room for `processes` processes' files, within the descriptor limit and a
// reserve for everything else kelp opens.
void plan_room(size_t processes)
{
    const long reserve = 256;
    long wanted = (long)processes * ((long)processes <= STATM_FOR_ALL ? 2 : 1) + reserve;
    long limit = fd_limit_raise(wanted + wanted / 4);
    held_room = limit > reserve ? limit - reserve : 0;
}

// Ends the census: the files of pids it did not list are closed.
void sweep_held()
{
    for (auto it = held.begin(); it != held.end();) {
        if (it->second.seen == census_no) {
            ++it;
            continue;
        }
        for (int fd : it->second.fd)
            if (fd >= 0) {
                close(fd);
                held_fds--;
            }
        it = held.erase(it);
    }
}

} // namespace

// File `which` (0 stat, 1 statm) of pid into buf; -1 when it cannot be opened.
static ssize_t read_process_file(int pid, int which, char *buf, size_t max)
{
    static const char *const names[2] = {"stat", "statm"};
    held_files *h = nullptr;
    if (!reread) {
        auto found = held.find(pid);
        if (found != held.end())
            h = &found->second;
    }
    if (h && h->fd[which] >= 0) {
        ssize_t n = read_at_start(h->fd[which], buf, max);
        if (n > 0)
            return n;
        close(h->fd[which]);   // opened for a process that has ended
        h->fd[which] = -1;
        held_fds--;
    }
    char rel[48];
    snprintf(rel, sizeof rel, "%d/%s", pid, names[which]);
    int fd = kelp_open_proc(rel);
    if (fd < 0)
        return -1;
    ssize_t n = read_at_start(fd, buf, max);
    if (n < 0)
        n = 0;
    if (h && n > 0 && held_fds < held_room) {
        h->fd[which] = fd;
        held_fds++;
    } else {
        close(fd);
    }
    return n;
}

static void error_file(const char *what, int pid, const char *name)
{
    char text[128];
    snprintf(text, sizeof text, "%s /proc/%d/%s", what, pid, name);
    error(text);
}

// The stat file of pid into rec; 1 when complete.
static int read_stat(int pid, procsinfo *rec)
{
    char buf[1024];
    ssize_t n = read_process_file(pid, 0, buf, 1023);
    if (n < 0) {
        error_file("failed to open file", pid, "stat");
        return 0;
    }
    return n > 0 && parse_proc_stat(buf, rec, stderr);
}

int proc_statm_read(int pid, procsinfo *rec)
{
    char buf[4096];
    ssize_t n = read_process_file(pid, 1, buf, 4095);
    if (n < 0) {
        error_file("failed to open file", pid, "statm");
        return 0;
    }
    if (n == 0) {
        error_file("failed to read file", pid, "statm");
        return 0;
    }
    return parse_proc_statm(buf, rec, stderr);
}

int proc_procsinfo(int pid, int index)
{
    if (!p->procs || index < 0 || index >= p->nprocs)
        return 0;
    procsinfo *rec = &p->procs[index];
    return read_stat(pid, rec) && proc_statm_read(pid, rec);
}

int procs_grow(data &d, int count)
{
    if (d.procs && d.nprocs >= count)
        return 1;
    void *bigger = realloc(d.procs, sizeof(procsinfo) * ((size_t)count + 129));
    if (!bigger)
        return 0;   // the records stay where they were; the pass stores no more
    d.procs = (procsinfo *)bigger;
    d.nprocs = count + 128;
    return 1;
}

// Entries that are directories; d_type says so on every current file system,
// and a symlink (as in fixture trees) is followed.
static bool is_directory(DIR *dir, const dirent *e)
{
    if (e->d_type == DT_DIR)
        return true;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
        return false;
    struct stat st;
    return fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

static int pid_of(const char *name)
{
    long long v = 0;
    for (const char *s = name; *s; s++) {
        v = v * 10 + (*s - '0');
        if (v > INT_MAX)
            return -1;
    }
    return (int)v;
}

// Numeric directories of /proc, in listing order; false when it cannot be listed.
static bool list_pids(std::vector<int> &pids)
{
    pids.clear();
    DIR *dir = kelp_opendir("/proc");
    if (!dir) {
        printf("opendir(/proc) failed");
        return false;
    }
    while (const dirent *e = readdir(dir)) {
        if (!isnumbers(e->d_name) || !is_directory(dir, e))
            continue;
        int pid = pid_of(e->d_name);
        if (pid >= 0)
            pids.push_back(pid);
    }
    closedir(dir);
    return true;
}

// Stores the record of each listed pid at the next free index of d, growing
// d's array for processes the count did not know; returns the count stored.
template <class F> static int detailed_pass(data &d, const std::vector<int> &pids, F read)
{
    int count = 0;
    for (int pid : pids) {
        if (count >= d.nprocs && !procs_grow(d, count + 1))
            break;
        count += read(pid, &d.procs[count]);
    }
    return count;
}

int getprocs(int details)
{
    static std::vector<int> pids;
    if (!list_pids(pids))
        return 0;
    if (!details)
        return (int)pids.size();
    return detailed_pass(*p, pids, [](int pid, procsinfo *rec) {
        return read_stat(pid, rec) && proc_statm_read(pid, rec) ? 1 : 0;
    });
}

// The census's pids get a place for their kept files; the files of pids it
// no longer lists are closed.
static void census_begin(const std::vector<int> &pids)
{
    if (reread)
        return;
    // Files kept from another tree (tests choose one after another) are not
    // this tree's.
    static std::string root;
    if (root != kelp_path("/proc")) {
        root = kelp_path("/proc");
        census_no++;
        sweep_held();
    }
    census_no++;
    plan_room(pids.size());
    held.reserve(pids.size());
    for (int pid : pids)
        held[pid].seen = census_no;
    sweep_held();
}

int proc_census(data &d, int *statm_read)
{
    static std::vector<int> pids;
    *statm_read = 1;
    if (!list_pids(pids))
        return -1;
    census_begin(pids);
    procs_grow(d, (int)pids.size());
    if ((int)pids.size() <= STATM_FOR_ALL) {
        return detailed_pass(d, pids, [](int pid, procsinfo *rec) {
            return read_stat(pid, rec) && proc_statm_read(pid, rec) ? 1 : 0;
        });
    }
    *statm_read = 0;
    static const unsigned long page = (unsigned long)sysconf(_SC_PAGESIZE);
    return detailed_pass(d, pids, [](int pid, procsinfo *rec) {
        if (!read_stat(pid, rec))
            return 0;
        // The stat file carries the sizes the ranking needs; the rest of
        // statm is read for the processes that are shown or written.
        rec->statm_size = page ? rec->pi_vsize / page : 0;
        rec->statm_resident = rec->pi_rss > 0 ? (unsigned long)rec->pi_rss : 0;
        rec->statm_share = rec->statm_trs = rec->statm_drs = rec->statm_lrs = rec->statm_dt = 0;
        return 1;
    });
}
