// CPU lines of the recording file: headers, per-CPU and CPU_ALL shares, raw
// ticks, reconfiguration lines and the rrd variant.
#include <charconv>
#include <cmath>
#include <cstring>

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

// "%.1f" of a share as printf writes it: the exact binary value rounded to
// the nearest tenth, ties to even. Exact while v * 10 stays below 2^53, where
// the fraction of v * 10 is still held; snprintf writes anything larger.
// Several times cheaper than printf, which counts with thousands of CPU lines
// per snapshot.
char *format_tenths(char *at, double v)
{
    // printf writes the sign of any negative value, -0.0 and "-0.0" of
    // -0.01 included, then the digits of its magnitude.
    if (std::signbit(v) && v > -9e14) {
        *at++ = '-';
        v = -v;
    }
    if (!(v >= 0.0 && v < 9e14))   // never for a share in range
        return at + snprintf(at, 32, "%.1f", v);
    double r = v * 10.0;
    unsigned long long whole_tenths = (unsigned long long)r;   // floor, as r >= 0
    double fraction = r - (double)whole_tenths;
    bool up = fraction > 0.5;
    // Only near a half can the rounding of r decide: then take the exact error.
    if (std::fabs(fraction - 0.5) < 1e-6) {
        double err = std::fma(v, 10.0, -r);   // v * 10 is exactly r + err
        double above_half = fraction - 0.5;   // exact
        up = above_half > -err || (above_half == -err && whole_tenths % 2 != 0);
    }
    unsigned long long k = whole_tenths + (up ? 1 : 0);
    unsigned long long whole = k / 10;
    if (whole < 10) {
        *at++ = (char)('0' + whole);
    } else if (whole < 100) {
        *at++ = (char)('0' + whole / 10);
        *at++ = (char)('0' + whole % 10);
    } else {
        at = std::to_chars(at, at + 24, whole).ptr;
    }
    *at++ = '.';
    *at++ = (char)('0' + k % 10);
    return at;
}

char *format_fixed(char *at, double v, int decimals)
{
    static const double scales[4] = {1.0, 10.0, 100.0, 1000.0};
    static const char *const formats[4] = {"%.0f", "%.1f", "%.2f", "%.3f"};
    if (decimals < 1 || decimals > 3)
        return at + snprintf(at, 48, "%.*f", decimals < 0 ? 0 : decimals, v);
    if (std::signbit(v) && v > -9e12) {
        *at++ = '-';
        v = -v;
    }
    double scale = scales[decimals];
    double r = v * scale;
    // Past 2^50 the product's own rounding error reaches an eighth.
    if (!(v >= 0.0 && r < 0x1p50))
        return at + snprintf(at, 48, formats[decimals], v);
    unsigned long long whole_units = (unsigned long long)r;   // floor, as r >= 0
    double fraction = r - (double)whole_units;
    bool up = fraction > 0.5;
    // Only near a half can the rounding of r decide: then take the exact error.
    if (std::fabs(fraction - 0.5) < 0.25) {
        double err = std::fma(v, scale, -r);   // v * scale is exactly r + err
        double above_half = fraction - 0.5;
        up = above_half > -err || (above_half == -err && whole_units % 2 != 0);
    }
    unsigned long long k = whole_units + (up ? 1 : 0);
    unsigned long long unit = (unsigned long long)scale;
    at = std::to_chars(at, at + 24, k / unit).ptr;
    *at++ = '.';
    for (unsigned long long d = unit / 10; d > 0; d /= 10)
        *at++ = (char)('0' + k / d % 10);
    return at;
}

// A line built in place, with room for the longest tag and shares.
struct line_text {
    char buf[256];
    char *at = buf;

    template <size_t N> void text(const char (&s)[N])
    {
        memcpy(at, s, N - 1);
        at += N - 1;
    }
    void tag(const char *s)
    {
        size_t n = strnlen(s, 100);
        memcpy(at, s, n);
        at += n;
    }
    void number(int v, int width = 0)
    {
        char digits[16];
        char *stop = std::to_chars(digits, digits + sizeof digits, v).ptr;
        for (long pad = width - (stop - digits); pad > 0; pad--)
            *at++ = '0';
        memcpy(at, digits, (size_t)(stop - digits));
        at += stop - digits;
    }
    void share(double v)
    {
        *at++ = ',';
        at = format_tenths(at, v);
    }
    void write(FILE *out) { fwrite_unlocked(buf, 1, (size_t)(at - buf), out); }
};

void cpu_record_line(FILE *out, int cpu_no, const char *tag, cpu_share s, int ncpus)
{
    if (show_rrd)
        return;
    s = in_range(s);
    line_text line;
    if (cpu_no == 0) {
        line.text("CPU_ALL,");
    } else {
        line.text("CPU");
        line.number(cpu_no, 3);
        line.text(",");
    }
    line.tag(tag);
    line.share(s.user);
    line.share(s.sys);
    line.share(s.wait);
    line.share(s.idle);
    if (cpu_no == 0) {
        line.text(",,");
        line.number(ncpus);
    }
    line.text("\n");
    line.write(out);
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
