// The top processes pad on real curses pads, read back row by row.
#include "process_test_util.h"
#include "stats/process/top_screen.h"

namespace {

// Draws the list of top processes on a real curses pad and reads the cells back as text. three()
// fills the previous snapshot q and the current one p, draw() takes them through top_pair,
// top_rank and draw_top, and row() returns one pad row without its trailing blanks. Mode,
// threshold switch, name filter and screen position are globals, so a test sets them before it
// calls draw(). The result of draw() is 3 plus the number of processes gone through.
struct top_pad : process_fixture {
    std::unique_ptr<curses_screen> screen;
    WINDOW *pad = nullptr;
    std::vector<struct topper> ranked;

    void open(int lines, int cols)
    {
        // The pad goes before the screen it was made on, and reset() before make_unique, as
        // assigning alone would build the new screen while the old one still exists.
        if (pad)
            delwin(pad);
        screen.reset();
        screen = std::make_unique<curses_screen>(lines, cols);
        pad = newpad(256, 300);
    }
    void SetUp() override
    {
        process_fixture::SetUp();
        cursed = 1;
        colour = 0;
        open(40, 100);
    }
    void TearDown() override
    {
        delwin(pad);
        screen.reset();
        process_fixture::TearDown();
    }
    // Pairs, ranks and draws; returns the rows to place.
    int draw(double secs = 1.0, int first_time = 0)
    {
        ranked.assign((size_t)std::max(p->proc_records, 1), {});
        int m = top_pair(*p, *q, ranked.data(), (int)ranked.size(), secs);
        top_rank(ranked.data(), m, show_topmode);
        return draw_top(pad, *p, *q, ranked.data(), m, p->proc_records, secs, first_time);
    }
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 300);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // Three processes: busy (5 ticks a second), at the threshold, idle.
    void three()
    {
        procsinfo busy = proc_rec(101, "busy", 0, 0, 2000);
        busy.pi_ppid = 7;
        busy.pi_tty_nr = 34816;
        busy.pi_flags = 0x1400100;
        procsinfo edge = proc_rec(202, "edge", 0, 0, 900);
        edge.pi_pgrp = 200;
        edge.pi_state = 'D';
        edge.pi_nice = -5;
        procsinfo idle = proc_rec(303, "idle", 0, 0, 5000);
        idle.pi_state = 'X';
        set_records(*q, {busy, edge, idle});
        busy.pi_utime = 40;
        busy.pi_stime = 10;
        busy.statm_trs = 3;
        busy.statm_drs = 4;
        busy.statm_lrs = 5;
        busy.statm_share = 6;
        busy.pi_minflt = 70;
        edge.pi_utime = 1;
        // The braces copied the records into q, so the changes above are seen in p alone. The
        // order differs as well: in p index 1 is busy and 2 is edge, which the tests below rely
        // on.
        set_records(*p, {idle, busy, edge});
    }
};

TEST_F(top_pad, first_drawing_asks_to_wait)
{
    three();
    show_topmode = 1;
    EXPECT_EQ(draw(1.0, 1), 3);
    EXPECT_EQ(row(0).substr(0, 60), " Top Processes Procs=3 mode=1 (1=Basic, 3=Perf 4=Size 5=I/O)");
    EXPECT_EQ(row(1), " Please wait - information being collected");
    EXPECT_EQ(row(2), "");
}

TEST_F(top_pad, basic_mode_rows)
{
    three();
    show_topmode = 1;
    EXPECT_EQ(draw(10.0), 3 + 3);
    EXPECT_EQ(row(1), "   PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
    EXPECT_EQ(row(2), "     101       7   none    0   20  Running  0x01400100 F busy");
    // edge is in state D but used a tick, so it shows Running; idle used nothing, and X has no
    // word, so its character code 88 is shown.
    EXPECT_EQ(row(3), "     202       1    200   -5   20  Running  0x00000000   edge");
    EXPECT_EQ(row(4), "     303       1   none    0   20        88 0x00000000   idle");

    // The threshold stops the list in minimum mode; exactly at it is still listed.
    show_all = 0;
    EXPECT_EQ(draw(10.0), 3 + 2);
    EXPECT_EQ(row(3).substr(0, 8), "     202");
    EXPECT_EQ(row(4), "");   // the longer listing's row is gone
    // A filter cancels that stop and hides nothing in this mode.
    char entry[] = "nomatch";
    cmdlist[0] = entry;
    cmdfound = 1;
    EXPECT_EQ(draw(10.0), 3 + 3);
    EXPECT_NE(row(4).find("idle"), std::string::npos);
}

TEST_F(top_pad, idle_process_shows_its_state_word)
{
    three();
    show_topmode = 1;
    draw(1000.0);   // busy still used CPU: one blank; edge too
    EXPECT_NE(row(3).find(" Running  0x"), std::string::npos);
    p->procs[2].pi_utime = 0;   // edge used nothing: its own state
    draw(1000.0);
    // edge and idle are now level at no CPU time, so either can come first.
    std::string edge = row(3).find("202") == 5 ? row(3) : row(4);
    EXPECT_NE(edge.find("  -5   20 DiskSleep 0x"), std::string::npos) << edge;
}

TEST_F(top_pad, perf_mode_in_both_widths)
{
    three();
    show_topmode = 3;
    EXPECT_EQ(draw(10.0), 3 + 3);
    EXPECT_EQ(row(1), "  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults Command");
    EXPECT_EQ(row(2), "          Used    KB   Set  Text  Data   Lib    KB  Min  Maj");
    // Pages are 4 KB here: 2000 resident pages give 8000 and the 3 of text give 12. 50 ticks in 10
    // s are 5.0%, and 70 minor faults are 7 a second.
    EXPECT_EQ(row(3), "     101   5.0 16000  8000    12    16    20    24    7    0 busy");
    EXPECT_EQ(row(4).substr(0, 14), "     202   0.1");

    open(40, 120);
    draw(10.0);
    EXPECT_EQ(row(1), "  PID       %CPU    Size     Res    Res     Res     Res    Shared    "
                      "Faults  Command");
    EXPECT_EQ(row(2), "             Used      KB     Set    Text    Data     Lib    KB     Min   Maj");
    EXPECT_EQ(row(3), "      101     5.0   16000    8000      12      16      20    24      7"
                      "      0 busy");
}

TEST_F(top_pad, size_mode_sorts_by_resident_size_and_ignores_the_threshold)
{
    three();
    show_topmode = 4;
    show_all = 0;
    // Resident sizes are 5000, 2000 and 900 pages, so idle leads though it used no CPU.
    EXPECT_EQ(draw(10.0), 3 + 3);
    EXPECT_EQ(row(3).substr(0, 8), "     303");
    EXPECT_EQ(row(4).substr(0, 8), "     101");
    EXPECT_EQ(row(5).substr(0, 8), "     202");
}

TEST_F(top_pad, io_mode_cuts_at_the_io_threshold_in_minimum_mode)
{
    three();
    p->procs[1].pi_delayacct_blkio_ticks = 3;   // busy: 0.3 a second
    p->procs[2].pi_delayacct_blkio_ticks = 1;   // edge: 0.1, not below
    show_topmode = 5;
    show_all = 0;
    EXPECT_EQ(draw(10.0), 3 + 2);
    EXPECT_EQ(row(4).substr(0, 8), "     202");
    p->procs[2].pi_delayacct_blkio_ticks = 0;
    EXPECT_EQ(draw(10.0), 3 + 1);
    EXPECT_EQ(row(4), "");
}

TEST_F(top_pad, filter_skips_rows_but_counts_them)
{
    three();
    show_topmode = 3;
    char entry[] = "id";
    cmdlist[0] = entry;
    cmdfound = 1;
    // busy and edge take no row, so idle moves up to row 3, yet the result still counts all three.
    EXPECT_EQ(draw(10.0), 3 + 3);
    EXPECT_EQ(row(3).substr(0, 8), "     303");
    EXPECT_EQ(row(4), "");
}

TEST_F(top_pad, rows_stop_at_the_bottom_of_the_screen)
{
    three();
    show_topmode = 3;
    x = 39;   // LINES 40: rows while x + 3 + j <= 42
    // 39 + 3 + 0 is 42 and still fits, 43 does not, so one process is drawn; in mode 1 below, 40 +
    // 0 fits and 41 does not.
    EXPECT_EQ(draw(10.0), 3 + 1);
    show_topmode = 1;
    x = 40;   // rows while x + j <= 40
    EXPECT_EQ(draw(10.0), 3 + 1);
}

TEST_F(top_pad, command_lines_with_the_short_name_as_fallback)
{
    three();
    show_topmode = 3;
    show_args = 1;
    char listing[] = "  PID COMMAND\n  101 /usr/bin/busy --hard \x1b[31m\n";
    FILE *ps = fmemopen(listing, strlen(listing), "r");
    // The listing must be loaded before draw(), which looks the pids up in it; 202 is not there
    // and falls back to edge.
    args_load_from(ps);
    fclose(ps);
    draw(10.0);
    EXPECT_EQ(row(1), "  PID    %CPU ResSize    Command");
    EXPECT_EQ(row(2), "          Used      KB");
    EXPECT_EQ(row(3), "     101   5.0    8000 /usr/bin/busy --hard ?[31m");
    EXPECT_EQ(row(4), "     202   0.1    3600 edge");

    // Shorter rows after longer ones: nothing of the longer rows stays.
    show_args = 0;
    show_topmode = 1;
    draw(10.0);
    EXPECT_EQ(row(1), "   PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
    EXPECT_EQ(row(3), "     202       1    200   -5   20  Running  0x00000000   edge");
    EXPECT_EQ(row(5), "");
}

TEST_F(top_pad, names_are_shown_safely_and_other_modes_list_nothing)
{
    three();
    snprintf(p->procs[1].pi_comm, sizeof p->procs[1].pi_comm, "%s", "a\nb\x1b[2J");
    show_topmode = 3;
    draw(10.0);
    EXPECT_NE(row(3).find(" 0 a?b?[2J"), std::string::npos) << row(3);
    // A raw newline would have moved the cursor; with a question mark in its place the next
    // process keeps its own row.
    EXPECT_EQ(row(4).substr(0, 8), "     202");

    show_topmode = 2;
    EXPECT_EQ(draw(10.0), 3);
    EXPECT_EQ(row(1), "");
}

} // namespace
