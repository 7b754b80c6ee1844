// The long-term CPU chart: the sample ring, its average and the drawn columns.
#include "cpu_test_util.h"

namespace {

struct longterm : cpu_fixture {
    // As a member, the screen is there before SetUp makes the pad and goes only after TearDown has
    // deleted it.
    curses_screen screen{30, 100};
    WINDOW *pad = nullptr;
    void SetUp() override
    {
        cpu_fixture::SetUp();
        cursed = 1;
        dotline = 0;
        pad = newpad(256, 150);
    }
    void TearDown() override
    {
        delwin(pad);
        cpu_fixture::TearDown();
    }
    // Masks off colour and other attributes, so that only the character is compared.
    char at(int row, int col) { return (char)(mvwinch(pad, row, col) & A_CHARTEXT); }
    // Column `col` from row 20 up to row 1.
    std::string column(int col)
    {
        std::string s;
        for (int row = 20; row >= 1; row--)
            s += at(row, col);
        return s;
    }
};

TEST_F(longterm, one_sample_fills_its_column_by_band_middles)
{
    // Each row stands for 5%: 40 user fills 8 rows, 10 system and 10 wait fill 2 each, and 40 idle
    // leaves 8 blank. The average leaves the wait out: 40 + 10 = 50.
    plot_save(40, 10, 10, 40);
    plot_snap(pad);
    EXPECT_EQ(column(6), "UUUUUUUUssww        ");
    EXPECT_EQ(column(7), std::string(20, '|').replace(9, 1, "+"));   // cursor, average 50 on row 11
    EXPECT_EQ(at(21, 7), '-');
    EXPECT_EQ(column(8), std::string(20, ' '));

    EXPECT_EQ(row_text(pad, 0, 80), " CPU +" + std::string(73, '-') + "+");
    EXPECT_EQ(row_text(pad, 1, 6), "100%-|");
    EXPECT_EQ(row_text(pad, 2, 6), " 95%-|");
    EXPECT_EQ(row_text(pad, 20, 6), "  5%-|");
    EXPECT_EQ(row_text(pad, 21, 80), "     +" + std::string(73, '-') + "+");
}

TEST_F(longterm, bottom_axis_names_the_shares_in_colour)
{
    colour = 1;
    plot_save(50, 0, 0, 50);   // the average marker off the axis row
    plot_snap(pad);
    EXPECT_EQ(row_text(pad, 21, 80), "     +" + std::string(20, '-') + "User" + std::string(9, '-') +
                                         "System" + std::string(9, '-') + "Wait" +
                                         std::string(21, '-') + "+");
}

TEST_F(longterm, a_cell_needs_more_than_half_its_band)
{
    // The lowest cell covers 0 to 5, so its middle is 2.5: exactly that stays blank, and 2.6 fills
    // it.
    plot_save(2.5, 0, 0, 97.5);
    plot_save(2.6, 0, 0, 97.4);
    plot_snap(pad);
    EXPECT_EQ(at(20, 6), ' ');
    EXPECT_EQ(at(20, 7), 'U');
}

TEST_F(longterm, average_marker_row_follows_the_busy_share)
{
    struct mark {
        double user, kernel;
        int row;
    };
    // The row is 21 minus the average divided by 5 in whole numbers: 3 gives 21, on the axis, 50
    // gives 11 and 99 gives 2.
    for (const mark &m : {mark{2.0, 1.0, 21}, mark{60.0, 39.0, 2}, mark{100.0, 0.0, 1},
                          mark{25.0, 25.0, 11}}) {
        snap_clear();
        plot_save(m.user, m.kernel, 0, 100 - m.user - m.kernel);
        plot_snap(pad);
        EXPECT_EQ(at(m.row, 7), '+') << m.user + m.kernel;
    }
}

TEST_F(longterm, average_truncates_each_running_sum)
{
    plot_save(1.5, 0.4, 0, 98.1);   // 1.9 -> 1
    plot_save(0.1, 0.1, 0, 99.8);   // 1.2 -> 1, where one sum of 2.1 would give 2
    // A sum of 1 over two samples truncates to 0; a sum of 2 would average 1.
    EXPECT_EQ(snap_average(), 0);
}

TEST_F(longterm, ring_wraps_after_72_samples_and_clear_starts_again)
{
    // Sample 0 is fully busy and the other 71 are idle, so the average is 100 / 72, cut to 1. The
    // next save must replace that busy sample, which then shows as a blank column.
    for (int i = 0; i < CPU_SNAPS; i++)
        plot_save(i == 0 ? 100 : 0, 0, 0, i == 0 ? 0 : 100);
    EXPECT_EQ(next_cpu_snap, 0);
    EXPECT_EQ(cpu_snap_all, 1);
    EXPECT_EQ(snap_average(), 1);   // 100 over all 72
    plot_snap(pad);
    EXPECT_EQ(column(6), std::string(20, '|'));   // the cursor over the oldest
    plot_save(0, 0, 0, 100);
    plot_snap(pad);
    EXPECT_EQ(column(6), std::string(20, ' '));
    EXPECT_EQ(at(5, 7), '|');

    snap_clear();
    EXPECT_EQ(next_cpu_snap, 0);
    EXPECT_EQ(cpu_snap_all, 0);
    plot_save(50, 0, 0, 50);
    plot_snap(pad);
    EXPECT_EQ(at(20, 6), 'U');
    EXPECT_EQ(at(20, 7), '|');
}

TEST_F(longterm, guide_line_shows_for_one_drawing)
{
    plot_save(0, 0, 0, 100);
    dotline = 8;
    plot_snap(pad);
    // Row 5 is the 80% row, as the labels start with 100% on row 1 and drop 5 per row. The line
    // also covers the cursor's column.
    EXPECT_EQ(row_text(pad, 5, 78).substr(6), std::string(72, '+'));
    EXPECT_EQ(dotline, 0);
    plot_snap(pad);
    EXPECT_EQ(at(5, 6), ' ');
}

TEST_F(longterm, section_stores_whole_machine_shares_and_no_ticks_as_idle)
{
    cursed = 0;   // collecting without a screen still keeps the history
    show_longterm = 1;
    first_sample(stat_text(2, "100 0 100 800"));
    // The ticks equal those of the first sample, so there is nothing to share out and the sample
    // counts as 100% idle.
    interval(stat_text(2, "100 0 100 800"), [] { section_longterm(); });
    // Of 100 new ticks 40 are user, 10 system and 50 idle, so the ticks are also the percentages.
    interval(stat_text(2, "140 0 110 850"), [] { section_longterm(); });
    show_longterm = 0;
    ASSERT_EQ(next_cpu_snap, 2);
    EXPECT_EQ(cpu_snap[0].idle, 100.0);
    EXPECT_EQ(cpu_snap[0].user, 0.0);
    EXPECT_EQ(cpu_snap[1].user, 40.0);
    EXPECT_EQ(cpu_snap[1].kernel, 10.0);
    EXPECT_EQ(cpu_snap[1].idle, 50.0);
}

} // namespace
