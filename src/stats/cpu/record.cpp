// CPU lines of the recording file: headers, per-CPU and CPU_ALL shares, raw
// ticks, reconfiguration lines and the rrd variant.
#include "kelp/data.h"
#include "kelp/kelp.h"
#include "stats/cpu/cpu.h"

static int ticks_first_time = 1;

void cpu_ticks_reset()
{
    ticks_first_time = 1;
}

void cpu_header_lines(FILE *out, int from, int to)
{
    for (int i = from; i <= to; i++)
        fprintf(out, "CPU%03d,CPU %d %s,User%%,Sys%%,Wait%%,Idle%%\n", i, i, run_name);
}

void cpu_headers(FILE *out)
{
    cpu_header_lines(out, 1, cpus);
    fprintf(out, "CPU_ALL,CPU Total %s,User%%,Sys%%,Wait%%,Idle%%,Busy,CPUs\n", run_name);
}

// Counters that went backwards (a replaced CPU, say) are written as zeros.
static cpu_share in_range(cpu_share s)
{
    if (share_out_of_range(s))
        return {0.0, 0.0, 0.0, 0.0};
    return s;
}

void cpu_record_line(FILE *out, int cpu_no, const char *tag, cpu_share s, int ncpus)
{
    if (show_rrd)
        return;
    s = in_range(s);
    if (cpu_no == 0)
        fprintf(out, "CPU_ALL,%s,%.1lf,%.1lf,%.1lf,%.1lf,,%d\n", tag, s.user, s.sys, s.wait,
                s.idle, ncpus);
    else
        fprintf(out, "CPU%03d,%s,%.1lf,%.1lf,%.1lf,%.1lf\n", cpu_no, tag, s.user, s.sys, s.wait,
                s.idle);
}

void cpu_ticks_line(FILE *out, int cpu_no, const char *tag, const cpu_ticks &t)
{
    if (ticks_first_time) {
        fprintf(out, "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n");
        fprintf(out, "CPUTICKS%03d,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n", cpu_no);
        ticks_first_time = 0;
    }
    if (cpu_no == 0)
        fprintf(out, "CPUTICKS_ALL,%s", tag);
    else
        fprintf(out, "CPUTICKS%03d,%s", cpu_no, tag);
    fprintf(out, ",%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld\n", (long long)t.user,
            (long long)t.sys, (long long)t.wait, (long long)t.idle, (long long)t.nice,
            (long long)t.irq, (long long)t.softirq, (long long)t.steal);
}

void cpu_bbbr_line(FILE *out, int *bbbr, const char *tag, int from, int to)
{
    if (*bbbr == 0) {
        fprintf(out, "BBBR,0,Reconfig,action,old,new\n");
        *bbbr = 1;
    }
    fprintf(out, "BBBR,%03d,%s,cpuchg,%d,%d\n", *bbbr, tag, from, to);
    (*bbbr)++;
}

static void rrd_line(FILE *out, const char *file, const char *tag, cpu_share s)
{
    s = in_range(s);
    fprintf(out, "rrdtool update %s %s:%.1f:%.1f:%.1f:%.1f\n", file, tag, s.user, s.sys, s.wait,
            s.idle);
}

static void one_cpu(FILE *out, int cpu_no, const char *tag, const cpu_stat &now,
                    const cpu_stat &before, int ncpus)
{
    cpu_share s = cpu_percent(now, before);
    if (show_raw) {
        cpu_ticks_line(out, cpu_no, tag, cpu_raw_deltas(now, before));
    } else {
        if (!show_rrd)
            cpu_peak_update(cpu_no, s.user, s.sys, s.wait);
        cpu_record_line(out, cpu_no, tag, s, ncpus);
    }
    if (show_rrd && cpu_no > 0) {
        char file[32];
        snprintf(file, sizeof file, "cpu%02d.rrd", cpu_no - 1);
        rrd_line(out, file, tag, s);
    }
}

void cpu_record_pass(FILE *out, const data &now, const data &before, int ncpus, const char *tag)
{
    for (int i = 1; i <= ncpus; i++)
        one_cpu(out, i, tag, now.cpuN[i - 1], before.cpuN[i - 1], ncpus);
    if (show_rrd)
        rrd_line(out, "cpu.rrd", tag, cpu_percent(now.cpu_total, before.cpu_total));
    one_cpu(out, 0, tag, now.cpu_total, before.cpu_total, ncpus);
}
