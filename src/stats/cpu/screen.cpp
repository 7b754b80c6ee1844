// The CPU pad (bars, peaks, raw rows), the verbose CPU row, and the CPU section.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/cpu/cpu_screen.h"

const char cpu_line[] = "---------------------------+-------------------------------------------------+";

// These columns match the two '+' of cpu_line, leaving 49 columns between them.
static const int BAR_LEFT = 27;    // the "|" before the bar
static const int BAR_RIGHT = 77;   // the closing "|"

void cpu_peaks_reset()
{
    if (!cpu_peak)
        return;
    // Entry 0 is the whole machine, hence the inclusive bounds over CPU_MAX + 1 entries.
    for (int i = 0; i <= max_cpus && i <= CPU_MAX; i++)
        cpu_peak[i] = 0.0;
}

void cpu_peak_update(int cpu_no, double user, double kernel, double iowait)
{
    if (!cpu_peak || cpu_no < 0 || cpu_no > CPU_MAX)
        return;
    // Each share is halved separately, as the bar does, so half the peak equals the cells drawn.
    // User 51, system 3 and wait 1 give 25 + 1 + 0, stored as 52. The 64-bit sum keeps saturated
    // values from overflowing.
    if (cpu_peak[cpu_no] < user + kernel + iowait)
        cpu_peak[cpu_no] = 2.0 * ((int64_t)(trunc_int(kernel) / 2) + trunc_int(user) / 2 +
                                  trunc_int(iowait) / 2);
}

// A run of the bar; it never passes the closing frame, whatever the share.
static int bar_run(WINDOW *pad, int row, int col, int count, char ch, int pair)
{
    // From column 28 at most 50 cells fit, the last on the closing "|", which the caller redraws
    // afterwards. A zero or negative count leaves the column where it was.
    int n = std::min(count, BAR_RIGHT + 1 - col);
    if (n <= 0)
        return col;
    if (pair)
        colour_on(pad, pair);
    for (int i = 0; i < n; i++)
        mvwaddch(pad, row, col + i, (chtype)ch);
    if (pair)
        colour_off(pad);
    return col + n;
}

void cpu_bar_row(WINDOW *pad, int cpu_no, int row, cpu_share s)
{
    // Updated before drawing, so the ">" below already reflects this interval.
    cpu_peak_update(cpu_no, s.user, s.sys, s.wait);
    // The whole row is blanked first, so a shorter bar leaves nothing stale.
    wmove(pad, row, 0);
    wclrtoeol(pad);
    if (cpu_no == 0)
        mvwprintw(pad, row, 0, "Avg");
    else
        mvwprintw(pad, row, 0, "%3d", cpu_no);
    mvwprintw(pad, row, 3, "% 6.1lf", s.user);
    mvwprintw(pad, row, 9, "% 6.1lf", s.sys);
    mvwprintw(pad, row, 15, "% 6.1lf", s.wait);
    mvwprintw(pad, row, 21, "% 6.1lf", s.idle);
    mvwprintw(pad, row, BAR_LEFT, "|");
    int col = BAR_LEFT + 1;
    // One cell stands for 2%, and each run starts where the previous one ended: user 51 fills
    // columns 28 to 52, then system 3 takes column 53.
    col = bar_run(pad, row, col, trunc_int(s.user * 0.5), 'U', 9);
    col = bar_run(pad, row, col, trunc_int(s.sys * 0.5), 's', 8);
    col = bar_run(pad, row, col, trunc_int(s.wait * 0.5), 'W', 10);
    bar_run(pad, row, col, trunc_int(s.idle * 0.5), ' ', 0);
    mvwprintw(pad, row, BAR_RIGHT, "|");
    double peak = cpu_peak && cpu_no >= 0 && cpu_no <= CPU_MAX ? cpu_peak[cpu_no] : 0.0;
    // A peak of 52 puts the mark at 29 + 26 = 55; huge peaks stop at the closing frame. The
    // addition is 64-bit because trunc_int may return the largest int.
    int mark = (int)std::min<int64_t>((int64_t)29 + trunc_int(peak * 0.5), BAR_RIGHT);
    mvwprintw(pad, row, mark, ">");
}

void cpu_raw_row(WINDOW *pad, int cpu_no, int row, const cpu_ticks &t)
{
    // The newline makes curses clear the rest of the row, so narrower numbers leave no old digits
    // behind.
    mvwprintw(pad, row, 0,
              "%3d usr=%4lld sys=%4lld wait=%4lld idle=%4lld steal=%2lld nice=%4lld irq=%2lld "
              "sirq=%2lld\n",
              cpu_no, (long long)t.user, (long long)t.sys, (long long)t.wait, (long long)t.idle,
              (long long)t.steal, (long long)t.nice, (long long)t.irq, (long long)t.softirq);
}

static void cpu_row(WINDOW *pad, int cpu_no, int row, const cpu_stat &now, const cpu_stat &before)
{
    // Raw rows bypass cpu_bar_row, so peaks don't move while they are shown.
    if (show_raw)
        cpu_raw_row(pad, cpu_no, row, cpu_raw_deltas(now, before));
    else
        cpu_bar_row(pad, cpu_no, row, cpu_percent(now, before));
}

int draw_smp(WINDOW *pad, const data &now, const data &before, int ncpus, int old_ncpus,
             int first_time)
{
    // Rows of vanished CPUs, and the old Avg row and frame below them.
    for (int row = ncpus + 4; row <= old_ncpus + 5; row++) {
        // Going from 4 CPUs to 2 clears rows 6 to 9, where row 9 held the old bottom frame. The
        // rows still in use are repainted below.
        wmove(pad, row, 0);
        wclrtoeol(pad);
    }
    draw_banner(pad, "CPU Utilisation");
    mvwprintw(pad, 1, 0, "%s", cpu_line);
    mvwprintw(pad, 2, 0, "CPU  ");
    colour_on(pad, 2);
    mvwprintw(pad, 2, 5, "User%%");
    colour_off(pad);
    colour_on(pad, 1);
    mvwprintw(pad, 2, 10, "  Sys%%");
    colour_off(pad);
    colour_on(pad, 4);
    mvwprintw(pad, 2, 16, " Wait%%");
    colour_off(pad);
    mvwprintw(pad, 2, 22, " Idle|0          |25         |50          |75       100|");

    for (int i = 1; i <= ncpus; i++) {
        // CPU i sits on row i + 2. On the first drawing a notice takes the place of the bars, and
        // the cpuN records are not compared.
        if (first_time) {
            wmove(pad, i + 2, 0);
            wclrtoeol(pad);
            mvwprintw(pad, i + 2, BAR_LEFT, "| Please wait gathering data");
        } else {
            cpu_row(pad, i, i + 2, now.cpuN[i - 1], before.cpuN[i - 1]);
        }
    }
    mvwprintw(pad, ncpus + 3, 0, "%s", cpu_line);
    // With a single CPU an average would only repeat its row, so the pad ends at the frame. Four
    // CPUs instead put Avg on row 8 and the last frame on row 9, and return 10.
    if (ncpus <= 1)
        return ncpus + 4;
    if (!first_time)
        cpu_row(pad, 0, ncpus + 4, now.cpu_total, before.cpu_total);
    else {
        wmove(pad, ncpus + 4, 0);
        wclrtoeol(pad);
    }
    mvwprintw(pad, ncpus + 5, 0, "%s", cpu_line);
    return ncpus + 6;
}

void draw_verbose_cpu(WINDOW *pad, const cpu_stat &now, const cpu_stat &before)
{
    cpu_share s = cpu_percent(now, before);
    // Wait is not counted as busy. The limits below are strict: exactly 80.0 is still OK and
    // exactly 90.0 only a warning.
    double busy = s.user + s.sys;
    mvwprintw(pad, 2, 0, "        -> CPU               %%busy %5.1f%%\t>80%%\t>90%%          ",
              busy);
    int level = busy > 90.0 ? VERBOSE_DANGER : busy > 80.0 ? VERBOSE_WARNING : VERBOSE_OK;
    verbose_status(pad, 2, level);
}

static void record_cpu_pass()
{
    const char *tag = timestamp(loop, timer);
    // Headers for new CPU numbers go out before their first data lines. max_cpus never shrinks
    // here, so going from 4 CPUs to 2 and back to 4 writes no header twice.
    if (cpus > max_cpus) {
        cpu_header_lines(fp, max_cpus + 1, cpus);
        max_cpus = cpus;
    }
    if (old_cpus != cpus)
        cpu_bbbr_line(fp, &bbbr_line, tag, old_cpus, cpus);
    if (show_smp) {
        proc_read(PROC_STAT);
        proc_cpu();
        cpu_record_pass(fp, *p, *q, cpus, tag);
    }
}

void cpu_first_sample()
{
    // The count must come first: proc_cpu uses it to know how many CPU lines to parse and where
    // the kernel counter lines start.
    get_cpu_cnt();
    // Equal counts keep the first recording pass from reporting a reconfiguration or adding
    // headers.
    max_cpus = old_cpus = cpus;
    proc_read(PROC_STAT);
    proc_cpu();
    q->cpu_total = p->cpu_total;
    // Zeroed, so every peak starts at 0; while the pointer is null the peak functions do nothing.
    cpu_peak = (double *)calloc(CPU_MAX + 1, sizeof(double));
}

void section_cpu()
{
    if (!cursed) {
        record_cpu_pass();
        return;
    }
    if (show_smp) {
        proc_read(PROC_STAT);
        proc_cpu();
        int rows = draw_smp(padsmp, *p, *q, cpus, old_cpus, smp_first_time);
        char phys[80];
        // Written after draw_smp, which repaints the separator on row 1 and would wipe this text.
        if (lpar_phys_cpu_text(phys, sizeof phys, reading_elapsed(SEC_LPAR)))
            mvwprintw(padsmp, 1, 29, "%s", phys);
        place_pad(padsmp, rows);
        // Cleared only once the pad is drawn, so the waiting notice shows one time and bars
        // follow.
        smp_first_time = 0;
    }
    if (show_verbose) {
        // Fresh counters even when neither CPU section parsed them this interval.
        proc_read(PROC_STAT);
        // proc_cpu returns at once when proc_cpu_done is set, so repeating the call after the pad
        // above costs no second parse.
        proc_cpu();
        draw_verbose_cpu(padverb, p->cpu_total, q->cpu_total);
    }
}
