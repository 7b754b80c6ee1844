// The CPU pad and the verbose CPU row, drawn on real curses pads and read back.
#include "cpu_test_util.h"
#include "screen/screen.h"

namespace {

// The pad has CPU_MAX + 6 rows because a full drawing needs three heading rows, one row per CPU, a
// frame line, the Avg row and a closing frame line.
struct cpu_pad : cpu_fixture {
    curses_screen screen{40, 100};
    WINDOW *pad = nullptr;
    void SetUp() override
    {
        cpu_fixture::SetUp();
        cursed = 1;
        pad = newpad(CPU_MAX + 6, 150);
    }
    void TearDown() override
    {
        // The pad goes first, while the curses screen, a member destroyed later, still exists.
        delwin(pad);
        cpu_fixture::TearDown();
    }
    // Row r without its trailing blanks.
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 150);
        // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole string is
        // erased and the row reads as empty.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

// What a bar row must read: numbers, frame, runs, and the peak marker.
std::string bar(const char *numbers, int u, int s, int w, int idle, int mark)
{
    std::string r = std::string(numbers) + "|" + std::string(u, 'U') + std::string(s, 's') +
                    std::string(w, 'W') + std::string(idle, ' ');
    // This cuts as well as pads. The numbers and left frame fill columns 0 to 27, so a 50-column
    // run would reach column 77, which belongs to the right frame.
    r.resize(77, ' ');
    r += "|";
    // Written last because the marker may cover a bar or the frame. It stands at 29 plus half the
    // peak, at most 77: a peak of 80 gives 69, and 100 gives 77.
    r[mark] = '>';
    return r;
}

TEST_F(cpu_pad, bar_rows_draw_two_percent_per_column_with_the_peak_marker)
{
    cpu_bar_row(pad, 1, 3, {100.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(row(3), bar("  1 100.0   0.0   0.0   0.0", 50, 0, 0, 0, 77));

    // 16 U, 16 s, no W, 16 blanks over the same row: column 76 is blanked.
    cpu_bar_row(pad, 3, 3, {33.4, 33.3, 0.0, 33.3});
    EXPECT_EQ(row(3), bar("  3  33.4  33.3   0.0  33.3", 16, 16, 0, 16, 61));

    cpu_bar_row(pad, 2, 4, {61.2, 20.0, 0.0, 18.8});
    // 61.2 and 20.0 make 30 and 10 whole columns, so the peak is 2 * 40 although the shares add up
    // to 81.2.
    EXPECT_EQ(cpu_peak[2], 80.0);
    EXPECT_EQ(row(4), bar("  2  61.2  20.0   0.0  18.8", 30, 10, 0, 9, 69));
    cpu_bar_row(pad, 2, 4, {10.0, 5.0, 0.0, 85.0});   // the peak stays
    EXPECT_EQ(row(4)[69], '>');

    max_cpus = 2;
    cpu_peaks_reset();   // key 0
    cpu_bar_row(pad, 2, 4, {10.0, 5.0, 0.0, 85.0});
    // With the old peak of 80 gone, the marker follows the current 5 + 2 columns to 29 + 7 = 36.
    EXPECT_EQ(row(4), bar("  2  10.0   5.0   0.0  85.0", 5, 2, 0, 42, 36));
}

TEST_F(cpu_pad, absurd_shares_stay_inside_the_frame)
{
    cpu_bar_row(pad, 0, 3, {250.0, -150.0, 0.0, 0.0});
    // Row number 0 is the average row and is labelled Avg.
    EXPECT_EQ(row(3).substr(0, 3), "Avg");
    EXPECT_EQ(row(3).size(), 78u) << row(3);
    EXPECT_EQ(row(3)[77], '>');
    // The largest shares 32-bit deltas can give: a total of one tick.
    cpu_stat now{}, before{};
    now.user = INT32_MAX;
    // The deltas sum to a single tick, so the shares are about plus and minus 214 billion percent.
    now.sys = -(int64_t)INT32_MAX + 1;
    cpu_bar_row(pad, 1, 4, cpu_percent(now, before));
    EXPECT_EQ(row(4).size(), 78u) << row(4);
    EXPECT_EQ(row(5), "");
}

TEST_F(cpu_pad, layout_of_four_cpus_first_drawing_and_then_bars)
{
    data now{}, before{};
    for (int i = 0; i < 4; i++) {
        before.cpuN[i] = now.cpuN[i] = {};
        now.cpuN[i].user = 50;
        now.cpuN[i].idle = 50;
    }
    now.cpu_total.user = 200;
    now.cpu_total.idle = 200;
    // Returns the rows used, 4 + 6 here. The last argument marks the first drawing, when there is
    // no interval to show yet.
    EXPECT_EQ(draw_smp(pad, now, before, 4, 4, 1), 10);
    EXPECT_EQ(row(0).substr(0, 17), " CPU Utilisation ");
    EXPECT_EQ(row(1), cpu_line);
    EXPECT_EQ(row(2), "CPU  User%  Sys% Wait% Idle|0          |25         |50          |75       100|");
    for (int r = 3; r <= 6; r++)
        EXPECT_EQ(row(r), std::string(27, ' ') + "| Please wait gathering data") << r;
    EXPECT_EQ(row(7), cpu_line);
    EXPECT_EQ(row(8), "");   // no Avg row on the first drawing
    EXPECT_EQ(row(9), cpu_line);

    EXPECT_EQ(draw_smp(pad, now, before, 4, 4, 0), 10);
    EXPECT_EQ(row(3), bar("  1  50.0   0.0   0.0  50.0", 25, 0, 0, 25, 54));
    EXPECT_EQ(row(6).substr(0, 3), "  4");
    EXPECT_EQ(row(8), bar("Avg  50.0   0.0   0.0  50.0", 25, 0, 0, 25, 54));
}

TEST_F(cpu_pad, one_cpu_has_no_avg_row_and_a_falling_count_blanks_old_rows)
{
    data now{}, before{};
    EXPECT_EQ(draw_smp(pad, now, before, 6, 6, 0), 12);
    // Equal snapshots count as fully idle, and a peak of zero puts the marker at its leftmost
    // column, 29.
    EXPECT_EQ(row(10), bar("Avg   0.0   0.0   0.0 100.0", 0, 0, 0, 50, 29));

    // The fifth argument is the CPU count of the previous drawing, which tells how many old rows
    // may be left below the new ones.
    EXPECT_EQ(draw_smp(pad, now, before, 4, 6, 0), 10);
    EXPECT_EQ(row(9), cpu_line);
    EXPECT_EQ(row(10), "");   // the old Avg row and frame are gone
    EXPECT_EQ(row(11), "");

    // A single CPU needs neither the Avg row nor the second frame line: three heading rows, one
    // bar and one frame make 5.
    EXPECT_EQ(draw_smp(pad, now, before, 1, 4, 0), 5);
    EXPECT_EQ(row(3).substr(0, 3), "  1");
    EXPECT_EQ(row(4), cpu_line);
    for (int r = 5; r <= 9; r++)
        EXPECT_EQ(row(r), "") << r;
}

TEST_F(cpu_pad, raw_rows_show_the_tick_deltas)
{
    show_raw = 1;
    data now{}, before{};
    // Nice is the eighth value, 20, and is part of the 120 user ticks, so the row shows usr= 100.
    now.cpuN[0] = {120, 30, 5, 800, 2, 3, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    draw_smp(pad, now, before, 1, 1, 0);
    EXPECT_EQ(row(3), "  1 usr= 100 sys=  30 wait=   5 idle= 800 steal= 1 nice=  20 irq= 2 sirq= 3");
}

TEST_F(cpu_pad, verbose_row_judges_busy_and_counts_no_ticks_as_idle)
{
    struct verdict {
        int64_t user, sys, idle;
        const char *text;
    };
    // Busy is user plus sys. Exactly 80.0 is still OK, so the warning starts above the printed
    // limit, and an interval without ticks reads as 0.0 busy.
    const verdict cases[] = {
        {85, 0, 15, "Warning -> CPU               %busy  85.0%"},
        {90, 1, 9, " DANGER -> CPU               %busy  91.0%"},
        {40, 40, 20, "     OK -> CPU               %busy  80.0%"},
        {0, 0, 0, "     OK -> CPU               %busy   0.0%"},
    };
    for (const auto &c : cases) {
        cpu_stat now{}, before{};
        now.user = c.user;
        now.sys = c.sys;
        now.idle = c.idle;
        draw_verbose_cpu(pad, now, before);
        EXPECT_EQ(row(2).substr(0, strlen(c.text)), c.text);
        EXPECT_NE(row(2).find(">80%"), std::string::npos);
    }
}

TEST_F(cpu_pad, verbose_row_reads_the_counters_when_no_cpu_section_did)
{
    padverb = pad;
    show_smp = 0;
    show_verbose = 1;
    first_sample(stat_text(1, "0 0 0 100"));
    // Nothing but section_cpu runs in this interval, so the 95 of 100 ticks can reach the row only
    // if it reads the counters for the verbose view itself.
    interval(stat_text(1, "95 0 0 105"), [] { section_cpu(); });
    // The global must not keep pointing to a pad that TearDown deletes.
    padverb = nullptr;
    EXPECT_EQ(row(2).substr(0, 41), " DANGER -> CPU               %busy  95.0%");
}

} // namespace
