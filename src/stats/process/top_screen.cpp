// The top processes pad in its four modes.
#include "stats/process/top_screen.h"

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "screen/screen.h"
#include "stats/process/process.h"

// Fills the top processes pad from two samples of the process table. draw_top clears the pad below
// the banner, then walks the ranked entries in order, pairing the current record with its earlier
// one through the entry's two indexes. Mode 1 hands each record to draw_basic_row, while modes 3,
// 4 and 5 share one set of headings and draw_perf_row. Global settings such as show_args,
// show_topmode and cmdfound choose the layout and the records. Headings and rows test show_args
// and COLS separately, so a change to one layout must be made in both.
static void draw_basic_row(WINDOW *pad, int row, const procsinfo &cur, int time)
{
    char group[16];
    // A process that leads its own group shows "none" in place of repeating its pid.
    if (cur.pi_pid == cur.pi_pgrp)
        snprintf(group, sizeof group, "%s", "none");
    else
        snprintf(group, sizeof group, "%d", cur.pi_pgrp);
    // CPU time used in the interval outweighs the sampled state, so a process that was asleep when
    // sampled but did run still reads as Running.
    const char *status = time != 0 ? "Running " : get_state(cur.pi_state);
    char name[sizeof cur.pi_comm];
    screen_text(name, sizeof name, cur.pi_comm);
    mvwprintw(pad, row, 1, "%7d %7d %6s %4d %4d %9s 0x%08x %1s %-32s", cur.pi_pid, cur.pi_ppid,
              group, (int)cur.pi_nice, (int)cur.pi_pri, status, (unsigned)cur.pi_flags,
              cur.pi_tty_nr != 0 ? "F" : " ", name);
}

static void draw_perf_row(WINDOW *pad, int row, const procsinfo &cur, const top_figures &f)
{
    if (show_args) {
        // Cut to the pad's width: a longer text would wrap onto the next row.
        char command[512];
        // The command starts at column 23: a margin of 1, then 7, 5 and 7 wide fields with a space
        // after each. Taking off 24 leaves the last column free, so a pad 120 wide gives 96
        // characters.
        int room = getmaxx(pad) - 24;
        // A very narrow pad would give a negative room, which turns into a huge size in the cast
        // below.
        if (room < 1)
            room = 1;
        if ((size_t)room >= sizeof command)
            room = (int)sizeof command - 1;
        screen_text(command, (size_t)room + 1, args_lookup(cur.pi_pid, cur.pi_comm));
        // Sizes are counted in pages of 4 KB, so 250 pages print as 1000 KB.
        mvwprintw(pad, row, 1, "%7d %5.1f %7lu %-120s", cur.pi_pid, f.cpu,
                  cur.statm_resident * 4, command);
        return;
    }
    char name[sizeof cur.pi_comm];
    screen_text(name, sizeof name, cur.pi_comm);
    if (COLS > 119)
        mvwprintw(pad, row, 1, "%8d %7.1f %7lu %7lu %7lu %7lu %7lu %5lu %6d %6d %-32s",
                  cur.pi_pid, f.cpu, cur.statm_size * 4, cur.statm_resident * 4,
                  cur.statm_trs * 4, cur.statm_drs * 4, cur.statm_lrs * 4, cur.statm_share * 4,
                  f.minflt, f.majflt, name);
    else
        mvwprintw(pad, row, 1, "%7d %5.1f %5lu %5lu %5lu %5lu %5lu %5lu %4d %4d %-32s",
                  cur.pi_pid, f.cpu, cur.statm_size * 4, cur.statm_resident * 4,
                  cur.statm_trs * 4, cur.statm_drs * 4, cur.statm_lrs * 4, cur.statm_share * 4,
                  f.minflt, f.majflt, name);
}

static void draw_perf_headings(WINDOW *pad)
{
    if (show_args) {
        mvwprintw(pad, 1, 0, "  PID    %%CPU ResSize    Command                                            ");
        mvwprintw(pad, 2, 1, "         Used      KB                                                        ");
    } else if (COLS > 119) {
        mvwprintw(pad, 1, 0, "  PID       %%CPU    Size     Res    Res     Res     Res    Shared    Faults  Command");
        mvwprintw(pad, 2, 1, "            Used      KB     Set    Text    Data     Lib    KB     Min   Maj");
    } else {
        mvwprintw(pad, 1, 0, "  PID    %%CPU  Size   Res   Res   Res   Res Shared   Faults Command");
        mvwprintw(pad, 2, 1, "         Used    KB   Set  Text  Data   Lib    KB  Min  Maj ");
    }
}

int draw_top(WINDOW *pad, const data &now, const data &before, const struct topper *t, int m,
             int n, double secs, int first_time)
{
    // Rows of a longer listing, or of another mode, must not stay behind.
    wmove(pad, 1, 0);
    wclrtobot(pad);
    draw_banner(pad, "Top Processes");
    mvwprintw(pad, 0, 15, "Procs=%d mode=%d (1=Basic, 3=Perf 4=Size 5=I/O)", n, show_topmode);
    // The figures compare two samples, so the first pass has nothing to show but a notice.
    if (first_time) {
        mvwprintw(pad, 1, 1, "%s", "Please wait - information being collected");
        return 3;
    }
    // A name filter also turns the thresholds off, so named processes appear even when idle.
    bool busy_only = !show_all && !cmdfound;
    int examined = 0;
    if (show_topmode == 1) {
        mvwprintw(pad, 1, 1, "%s", "  PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
        for (int j = 0; j < m; j++) {
            const procsinfo &cur = now.procs[t[j].index];
            top_figures f = top_derive(cur, before.procs[t[j].other], t[j].time, secs);
            // Stopping here instead of skipping relies on the entries being ranked busiest first.
            if (busy_only && f.cpu < ignore_procdisk_threshold)
                break;
            if (x + j > LINES)
                break;
            draw_basic_row(pad, j + 2, cur, t[j].time);
            examined = j + 1;
        }
    } else if (show_topmode == 3 || show_topmode == 4 || show_topmode == 5) {
        draw_perf_headings(pad);
        int skipped = 0;
        for (int j = 0; j < m; j++) {
            const procsinfo &cur = now.procs[t[j].index];
            top_figures f = top_derive(cur, before.procs[t[j].other], t[j].time, secs);
            if (busy_only) {
                // Mode 4 has no threshold and runs on to the end of the list or of the screen.
                if (show_topmode == 3 && f.cpu < ignore_procdisk_threshold)
                    break;
                if (show_topmode == 5 && t[j].io < ignore_io_threshold)
                    break;
            }
            // Filtered records take no row, so they are subtracted before the screen limit is
            // tested.
            if (x + 3 + j - skipped > LINES + 2)
                break;
            examined = j + 1;
            if (cmdfound && !cmdcheck(cur.pi_comm)) {
                skipped++;
                continue;
            }
            draw_perf_row(pad, 3 + j - skipped, cur, f);
        }
    }
    return 3 + examined;
}
