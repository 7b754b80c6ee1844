// /proc/stat into tick counters per CPU and for the whole machine.
#include <cctype>
#include <climits>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/numbers.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"

int cpus = 1;
int old_cpus = 1;
int max_cpus = 1;
int stat8 = 0;
int proc_cpu_done = 0;
double *cpu_peak = nullptr;

// Kernel counter lines, located once per CPU count.
static int intr_line, ctxt_line, btime_line, proc_line, run_line, block_line;
static int lines_located_for = -1;   // CPU line count the line numbers belong to
static int stat_cpu_lines = 0;       // CPU lines in the file, past the capacity too
static int parsed_cpus = -1;         // CPU count of the last parse, -1 before the first
static int proc_cpu_first_time = 1;

void proc_cpu_reset()
{
    intr_line = ctxt_line = btime_line = proc_line = run_line = block_line = 0;
    lines_located_for = -1;
    stat_cpu_lines = 0;
    parsed_cpus = -1;
    proc_cpu_first_time = 1;
    stat8 = 0;
    proc_cpu_done = 0;
}

void get_cpu_cnt()
{
    proc_read(PROC_STAT);
    const proc_file &f = proc[PROC_STAT];
    int found = 0;
    // Line 0 is the total; the per-CPU lines follow it without a gap.
    for (int i = 1; i < f.lines; i++) {
        if (strncmp(f.line[i], "cpu", 3) != 0)
            break;
        found = i;
    }
    if (found > 0) {
        stat_cpu_lines = found;
        cpus = found < CPU_MAX ? found : CPU_MAX;   // the first CPU_MAX are kept
    }
}

// A plain decimal as the kernel writes it ("123.45", blanks before it): all
// its digits as one integer. Anything else (a sign, an exponent, a hex
// number, more than max_digits digits) is left to the library.
static bool scan_plain_decimal(const char *&s, int max_digits, unsigned long long *digits,
                               int *fraction_digits)
{
    const char *c = s;
    while (is_blank(*c))
        c++;
    unsigned long long n = 0;
    int total = 0, fraction = 0;
    for (; *c >= '0' && *c <= '9'; c++, total++)
        n = n * 10 + (unsigned)(*c - '0');
    if (total == 0)
        return false;
    if (*c == '.')
        for (c++; *c >= '0' && *c <= '9'; c++, total++, fraction++)
            n = n * 10 + (unsigned)(*c - '0');
    if (total > max_digits || isalnum((unsigned char)*c) || *c == '.')
        return false;
    *digits = n;
    *fraction_digits = fraction;
    s = c;
    return true;
}

// The integer and the power of ten are exact, and IEEE division rounds their
// quotient as strtod and strtof round the decimal: the values are the ones
// atof and "%f" give, at a fraction of their cost.
bool scan_double(const char *&s, double *value)
{
    static const double ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    unsigned long long n;
    int k;
    if (!scan_plain_decimal(s, 15, &n, &k))   // below 2^53
        return false;
    *value = (double)n / ten[k];
    return true;
}

bool scan_float(const char *&s, float *value)
{
    static const float ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    unsigned long long n;
    int k;
    if (!scan_plain_decimal(s, 7, &n, &k))   // below 2^24
        return false;
    *value = (float)n / ten[k];
    return true;
}

static int scan_values(const char *s, long long *v, int want)
{
    int got = 0;
    while (got < want && scan_number(s, &v[got]))
        got++;
    return got;
}

int parse_cpu_line(const char *line, int values, cpu_stat *rec)
{
    // user, nice, system, idle, iowait, irq, softirq, steal: the kernel's order
    long long v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const char *s = line;
    while (*s && !is_blank(*s))   // past the label word
        s++;
    int got = scan_values(s, v, values == 8 ? 8 : 4);
    // The sum through unsigned arithmetic: absurd counters wrap, never overflow.
    rec->user = (int64_t)((uint64_t)v[0] + (uint64_t)v[1]);
    rec->nice = v[1];
    rec->sys = v[2];
    rec->idle = v[3];
    rec->wait = v[4];
    rec->irq = v[5];
    rec->softirq = v[6];
    rec->steal = v[7];
    return got;
}

// Line i of the cached file, or an empty text past its end.
static const char *stat_line(int i)
{
    const proc_file &f = proc[PROC_STAT];
    if (i < 0 || i > f.lines || i >= (int)f.line.size())
        return "";
    return f.line[i];
}

// The kernel lines follow the last CPU line of the file, also on a machine
// with more CPUs than are kept.
static void locate_kernel_lines()
{
    int c = stat_cpu_lines > cpus ? stat_cpu_lines : cpus;
    if (strncmp(stat_line(c + 1), "page", 4) == 0) {
        // Older layout: page and swap lines before intr, one line between intr and ctxt.
        intr_line = c + 3;
        ctxt_line = c + 5;
        btime_line = c + 6;
        proc_line = c + 7;
        run_line = c + 8;
        block_line = c + 9;
    } else {
        intr_line = c + 1;
        ctxt_line = c + 2;
        btime_line = c + 3;
        proc_line = c + 4;
        run_line = c + 5;
        block_line = c + 6;
    }
    lines_located_for = stat_cpu_lines;
}

bool kernel_counter_value(const char *line, const char *word, int64_t *value)
{
    size_t len = strlen(word);
    if (strncmp(line, word, len) != 0)
        return false;
    const char *s = line + len;
    long long v;
    if (!scan_number(s, &v))
        return false;
    *value = v;
    return true;
}

static void kernel_counter(int line, const char *word, int64_t *value)
{
    *value = -1;
    if (line <= 0 || line > proc[PROC_STAT].lines)
        return;
    kernel_counter_value(stat_line(line), word, value);
}

void proc_cpu()
{
    if (proc_cpu_done)
        return;
    if (proc_cpu_first_time) {
        cpu_stat scratch{};
        stat8 = parse_cpu_line(stat_line(0), 8, &scratch);
        proc_cpu_first_time = 0;
    }
    int values = stat8 == 8 ? 8 : 4;
    cpu_stat &total = p->cpu_total;
    parse_cpu_line(stat_line(0), values, &total);
    // The kernel counters' reading is that of the text: text kept from an
    // earlier interval (the read failed) carries its own time, so that rates
    // span the time since the counters were last read.
    reading_taken_at(SEC_KERNEL, proc[PROC_STAT].read_time, proc[PROC_STAT].read_loop);
    for (int i = 1; i <= cpus; i++)
        parse_cpu_line(stat_line(i), values, &p->cpuN[i - 1]);

    // Relocated whenever the count differs from the one they were found for,
    // also when the change happened in an interval nobody parsed.
    if (intr_line == 0 || lines_located_for != stat_cpu_lines)
        locate_kernel_lines();
    kernel_counter(intr_line, "intr", &total.intr);
    kernel_counter(ctxt_line, "ctxt", &total.ctxt);
    kernel_counter(btime_line, "btime", &total.btime);
    kernel_counter(proc_line, "processes", &total.procs);
    kernel_counter(run_line, "procs_running", &total.running);
    kernel_counter(block_line, "procs_blocked", &total.blocked);

    // After a CPU count change the records no longer pair by position: the
    // interval shows as zero ticks, that is 100% idle.
    if (parsed_cpus >= 0 && parsed_cpus != cpus) {
        q->cpu_total = p->cpu_total;
        memcpy(q->cpuN, p->cpuN, sizeof(cpu_stat) * (size_t)cpus);
        q->read[SEC_KERNEL] = p->read[SEC_KERNEL];
    }
    parsed_cpus = cpus;
    proc_cpu_done = 1;
}
