// Kernel counters: run queue, switches, forks, interrupts, load, uptime; the
// kernel pad and the PROC line.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/cpu/cpu_screen.h"

void proc_kernel()
{
    cpu_stat &t = p->cpu_total;
    const char *up = proc[PROC_UPTIME].line[0];
    const char *s = up;
    double v;
    t.uptime = (float)(scan_double(s, &v) ? v : atof(up));
    t.idletime = 0;
    if (const char *blank = strchr(up, ' ')) {
        s = blank + 1;
        t.idletime = (float)(scan_double(s, &v) ? v : atof(blank + 1));
    }
    const char *load = proc[PROC_LOADAVG].line[0];
    s = load;
    float one, five, fifteen;
    if (scan_float(s, &one) && scan_float(s, &five) && scan_float(s, &fifteen)) {
        t.mins1 = one;
        t.mins5 = five;
        t.mins15 = fifteen;
    } else {
        sscanf(load, "%f %f %f", &t.mins1, &t.mins5, &t.mins15);
    }
}

days_hours_mins split_days(float s)
{
    days_hours_mins d;
    d.days = trunc_int(s / 60.0f / 60.0f / 24.0f);
    float rest = s - (float)d.days * 86400.0f;
    d.hours = trunc_int(rest / 60.0f / 60.0f);
    d.mins = trunc_int((rest - (float)d.hours * 3600.0f) / 60.0f);
    return d;
}

// Per second; an interval of no measurable length has no rate, nor has a
// counter missing (-1) from either snapshot, nor one that went down (a
// counter reset, or another machine's file in its place).
static double rate(int64_t now, int64_t before, double secs)
{
    if (secs <= 0.0 || now < 0 || before < 0 || now < before)
        return 0.0;
    return (float)tick_delta64(now, before) / secs;
}

void draw_kernel(WINDOW *pad, const cpu_stat &now, const cpu_stat &before, double secs)
{
    days_hours_mins up = split_days(now.uptime);
    days_hours_mins idle = split_days(now.idletime);
    // A zero uptime (unreadable file) has no average to show.
    double average =
        now.uptime != 0.0f ? (now.uptime - now.idletime) / now.uptime * 100.0 : 0.0;
    draw_banner(pad, "Kernel Stats");
    // Values are wider some intervals than others: each row clears what it
    // no longer covers.
    mvwprintw(pad, 1, 1, "RunQueue       %8lld   Load Average    CPU use since boot time",
              (long long)now.running);
    wclrtoeol(pad);
    mvwprintw(pad, 2, 1, "ContextSwitch  %8.1f    1 mins %5.2f    Uptime Days=%3d Hours=%2d Mins=%2d",
              rate(now.ctxt, before.ctxt, secs), now.mins1, up.days, up.hours, up.mins);
    wclrtoeol(pad);
    mvwprintw(pad, 3, 1, "Forks          %8.1f    5 mins %5.2f    Idle   Days=%3d Hours=%2d Mins=%2d",
              rate(now.procs, before.procs, secs), now.mins5, idle.days, idle.hours, idle.mins);
    wclrtoeol(pad);
    mvwprintw(pad, 4, 1, "Interrupts     %8.1f   15 mins %5.2f    Average CPU use=%6.2f%%",
              rate(now.intr, before.intr, secs), now.mins15, average);
    wclrtoeol(pad);
}

void proc_header(FILE *out)
{
    fprintf(out, "PROC,Processes %s,Runnable,Blocked,pswitch,syscall,read,write,fork,exec,sem,msg\n",
            run_name);
}

// "%.0f" of a count held in a double: its integer digits.
static void whole_number(char *out, double v)
{
    if (v > -9e18 && v < 9e18 && v == (double)(long long)v && !std::signbit(v))
        *std::to_chars(out, out + 39, (long long)v).ptr = '\0';
    else
        snprintf(out, 40, "%.0f", v);
}

void proc_record_line(FILE *out, const char *tag, const cpu_stat &now, const cpu_stat &before,
                      double secs)
{
    double runnable = (double)now.running;
    double blocked = (double)now.blocked;
    double pswitch = rate(now.ctxt, before.ctxt, secs);
    double fork = rate(now.procs, before.procs, secs);
    // syscall, read, write, exec, sem and msg are not counted: always -1.0.
    // The rest as "%.0f" and "%.1f" write them, without printf's cost.
    char text[4][40];
    whole_number(text[0], runnable);
    whole_number(text[1], blocked);
    *format_tenths(text[2], pswitch) = '\0';
    *format_tenths(text[3], fork) = '\0';
    if (show_rrd)
        fprintf(out, "rrdtool update proc.rrd %s:%s:%s:%s:-1.0:-1.0:-1.0:%s:-1.0:-1.0:-1.0\n", tag,
                text[0], text[1], text[2], text[3]);
    else
        fprintf(out, "PROC,%s,%s,%s,%s,-1.0,-1.0,-1.0,%s,-1.0,-1.0,-1.0\n", tag, text[0], text[1],
                text[2], text[3]);
}

void kernel_first_sample()
{
    // /proc/stat was read for the CPU records just before.
    proc_read(PROC_UPTIME);
    proc_read(PROC_LOADAVG);
    proc_kernel();
    q->cpu_total = p->cpu_total;
}

void section_kernel()
{
    proc_read(PROC_STAT);
    proc_cpu();
    proc_read(PROC_UPTIME);
    proc_read(PROC_LOADAVG);
    proc_kernel();
    double secs = reading_elapsed(SEC_KERNEL);   // since the counters' own readings
    if (cursed) {
        draw_kernel(padker, p->cpu_total, q->cpu_total, secs);
        place_pad(padker, 5);
        return;
    }
    if (proc_first_time) {
        // The first line reports no switches or forks rather than those since start-up.
        q->cpu_total.ctxt = p->cpu_total.ctxt;
        q->cpu_total.procs = p->cpu_total.procs;
    }
    proc_record_line(fp, timestamp(loop, timer), p->cpu_total, q->cpu_total, secs);
    proc_first_time = 0;
}
