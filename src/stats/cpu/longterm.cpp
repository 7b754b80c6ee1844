// The long-term CPU chart: a ring of 72 whole-machine samples drawn as columns.
#include <algorithm>
#include <cstring>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/cpu/cpu.h"
#include "stats/cpu/cpu_screen.h"

// next_cpu_snap is the slot the next sample goes into, 0 to 71; cpu_snap_all turns 1 once every
// slot has been filled.
cpu_snapshot cpu_snap[CPU_SNAPS];
int next_cpu_snap = 0;
int cpu_snap_all = 0;

static const int FIRST_COL = 6;   // column of sample 0

void plot_save(double user, double kernel, double iowait, double idle)
{
    cpu_snap[next_cpu_snap] = {user, kernel, iowait, idle};
    next_cpu_snap++;
    // The 72nd save fills slot 71, then wraps to 0; from there on each save replaces the oldest
    // sample.
    if (next_cpu_snap >= CPU_SNAPS) {
        next_cpu_snap = 0;
        cpu_snap_all = 1;
    }
}

int snap_average()
{
    int n = cpu_snap_all ? CPU_SNAPS : next_cpu_snap;
    if (n <= 0)
        return 0;
    int total = 0;
    // The running total drops its fraction at each step: two samples of 10.6 add up to 10, then
    // 20, and average 10.
    for (int i = 0; i < n; i++)
        total = trunc_int((double)total + cpu_snap[i].user + cpu_snap[i].kernel);
    return total / n;
}

void snap_clear()
{
    // plot_snap draws all 72 slots whatever cpu_snap_all says, so the samples must be zeroed too,
    // not just the indexes.
    for (auto &s : cpu_snap)
        s = {0.0, 0.0, 0.0, 0.0};
    cpu_snap_all = 0;
    next_cpu_snap = 0;
}

static void bottom_axis(WINDOW *pad)
{
    if (!colour) {
        mvwprintw(pad, 21, 4, " +-------------------------------------------------------------------------+");
        return;
    }
    // Each dash run overwrites the '%' of the label before it.
    mvwprintw(pad, 21, 4, " +--------------------");
    colour_on(pad, 2);
    mvwprintw(pad, 21, 26, "User%%");
    colour_off(pad);
    mvwprintw(pad, 21, 30, "---------");
    colour_on(pad, 1);
    mvwprintw(pad, 21, 39, "System%%");
    colour_off(pad);
    mvwprintw(pad, 21, 45, "---------");
    colour_on(pad, 4);
    mvwprintw(pad, 21, 54, "Wait%%");
    colour_off(pad);
    mvwprintw(pad, 21, 58, "---------------------+");
}

static void cell(WINDOW *pad, int row, int col, char ch, int pair)
{
    if (pair)
        colour_on(pad, pair);
    mvwaddch(pad, row, col, (chtype)ch);
    if (pair)
        colour_off(pad);
}

void plot_snap(WINDOW *pad)
{
    if (!cursed)
        return;
    mvwprintw(pad, 0, 0, " CPU +-------------------------------------------------------------------------+");
    mvwprintw(pad, 1, 0, "100%%-|");
    // Row 2 is labelled 95% and row 20 is 5%, one row per 5%.
    for (int row = 2; row <= 20; row++)
        mvwprintw(pad, row, 1, "%2d%%-|", 100 - 5 * (row - 1));
    bottom_axis(pad);

    for (int i = 0; i < CPU_SNAPS; i++) {
        const cpu_snapshot &s = cpu_snap[i];
        for (int j = 0; j < 20; j++) {
            double t = j + 0.5;   // middle of the cell's 5% band
            int row = 20 - j;
            // Times 0.2 turns percent into rows. User 50 and system 10 give limits 10 and 12: 'U'
            // on rows 20 to 11, 's' on rows 10 and 9. The blanks above erase what an older, taller
            // sample left in this column.
            if (s.user * 0.2 > t)
                cell(pad, row, FIRST_COL + i, 'U', 9);
            else if (t < (s.user + s.kernel) * 0.2)
                cell(pad, row, FIRST_COL + i, 's', 8);
            else if (t < (s.user + s.kernel + s.iowait) * 0.2)
                cell(pad, row, FIRST_COL + i, 'w', 10);
            else
                cell(pad, row, FIRST_COL + i, ' ', 0);
        }
    }

    // The cursor covers the column of the slot to be overwritten next, so it has to be drawn after
    // the samples.
    int cursor = FIRST_COL + next_cpu_snap;
    for (int row = 20; row >= 1; row--)
        mvwaddch(pad, row, cursor, '|');
    // Kept inside the chart even when counters going backwards give an absurd average.
    int mark_row = std::clamp(21 - snap_average() / 5, 1, 21);
    // An average of 43 gives 21 - 8, row 13; anything below 5 puts the mark on the bottom axis.
    mvwaddch(pad, mark_row, cursor, '+');

    if (dotline) {
        // Each step of dotline is two rows, or 10%: 5 gives row 11, the one labelled 50%.
        int row = 21 - 2 * dotline;
        for (int col = FIRST_COL; col < FIRST_COL + CPU_SNAPS; col++)
            mvwaddch(pad, row, col, '+');
        dotline = 0;   // the guide shows for one drawing only
    }
}

void section_longterm()
{
    proc_read(PROC_STAT);
    proc_cpu();
    cpu_share s = cpu_percent(p->cpu_total, q->cpu_total);
    // Saved before the cursed test, so the ring also fills while recording.
    plot_save(s.user, s.sys, s.wait, s.idle);
    if (!cursed)
        return;
    plot_snap(padlong);
    place_pad(padlong, 22);
}
