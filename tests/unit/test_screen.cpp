// Pads, placement, header, welcome banner and the verbose frame, drawn on a
// real curses screen and read back row by row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelp/kelp.h"
#include "screen/screen.h"
#include "test_util.h"

namespace {

// A pad whose row i starts with "P%02d", so a screen row tells which pad row it shows.
WINDOW *numbered_pad(int rows)
{
    // Curses has to be running before a pad can be made, so callers create their curses_screen
    // first.
    WINDOW *pad = newpad(rows, 150);
    for (int i = 0; i < rows; i++)
        mvwprintw(pad, i, 0, "P%02d", i);
    return pad;
}

std::string at(WINDOW *win, int row, int col, int width)
{
    // Reads the row from column 0 up to the end of the wanted part and cuts off the first col
    // characters, so an index into the result is relative to col.
    return row_text(win, row, col + width).substr((size_t)col);
}

TEST(draw_banner, title_in_standout_at_the_left_of_a_full_width_line)
{
    curses_screen scr(24, 80);
    WINDOW *pad = newpad(10, 150);
    draw_banner(pad, "HELP");
    std::string row = row_text(pad, 0, 150);
    EXPECT_EQ(row.substr(0, 6), " HELP ");
    // The line runs COLS - 2 columns from column 0, then the pad is blank.
    chtype line = ACS_HLINE & A_CHARTEXT;
    // The title takes columns 0 to 5 and the line columns 6 to 77, which is 80 - 2 - 6 = 72.
    // ACS_HLINE carries attribute bits, so only its character part is compared.
    EXPECT_EQ(row.substr(6, 72), std::string(72, (char)line));
    EXPECT_EQ(row[78], ' ');
    EXPECT_TRUE(mvwinch(pad, 0, 0) & A_STANDOUT);
    EXPECT_TRUE(mvwinch(pad, 0, 5) & A_STANDOUT);
    EXPECT_FALSE(mvwinch(pad, 0, 6) & A_STANDOUT);
    delwin(pad);
}

// The rectangle is given as top, left, bottom, right, all inclusive screen positions.
struct place_case {
    const char *name;
    int lines, x, rows, pad_rows;
    pad_rect rect;
    int new_x;
    bool warning;
};

// The bottom is the start plus the rows plus 1: 10 + 5 + 1 = 16 and 17 + 5 + 1 = 23, the last row
// of 24. In the first case 20 + 5 + 1 = 26 is off the screen, and the bottom becomes 22, just
// above the border. The new x is the start plus the rows, cut or not.
const place_case place_cases[] = {
    {"cut_at_the_bottom_border", 24, 20, 5, 256, {20, 1, 22, 78}, 25, true},
    {"fits_exactly_but_leaves_no_room", 24, 17, 5, 256, {17, 1, 23, 78}, 22, true},
    {"small_pad_fills_less_than_its_rectangle", 50, 10, 5, 5, {10, 1, 16, 78}, 15, false},
};

TEST(place_pad, rectangle_row_counter_and_warning)
{
    for (const place_case &c : place_cases) {
        SCOPED_TRACE(c.name);
        curses_screen scr(c.lines, 80);
        pad_rect r = place_rect(c.x, c.rows, c.lines, 80);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_EQ(r.right, c.rect.right);

        WINDOW *pad = numbered_pad(c.pad_rows);
        x = c.x;
        place_pad(pad, c.rows);
        EXPECT_EQ(x, c.new_x);
        // curscr holds what has been sent to the terminal, so the rows can be read from it only
        // after the update.
        doupdate();
        // A pad shorter than its rectangle ends first: 5 rows from row 10 reach row 14, though the
        // rectangle goes on to 16.
        int last = std::min(c.rect.bottom, c.rect.top + c.pad_rows - 1);
        for (int row = 0; row < c.lines; row++) {
            char want[16] = "   ";
            if (row >= c.rect.top && row <= last)
                snprintf(want, sizeof want, "P%02d", row - c.rect.top);
            EXPECT_EQ(at(curscr, row, 1, 3), want) << "screen row " << row;
        }
        std::string warning = "Warning: Some Statistics may not shown";
        // The comparison itself is checked against the flag, so a warning that appears without
        // need fails as well.
        EXPECT_EQ(at(stdscr, c.lines - 1, 10, (int)warning.size()) == warning, c.warning);
        delwin(pad);
    }
}

TEST(place_pad, a_section_starting_below_the_screen_is_not_shown_but_counted)
{
    curses_screen scr(24, 80);
    WINDOW *pad = numbered_pad(20);
    x = 30;
    place_pad(pad, 5);
    // Counted in full although nothing is drawn: 30 + 5 = 35.
    EXPECT_EQ(x, 35);
    doupdate();
    for (int row = 0; row < 24; row++)
        EXPECT_EQ(at(curscr, row, 1, 3), "   ");
    delwin(pad);
}

struct header_test : ::testing::Test {
    void SetUp() override
    {
        // The presence of KELP suppresses the banner, so a value from the user's environment would
        // upset these tests.
        unsetenv("KELP");
        colour = 1;
        welcome = 1;
        flash_on = 1;
        elapsed = 2.01;
        snprintf(hostname, sizeof hostname, "%s", "db1");
        struct tm t = {};
        t.tm_year = 124;
        t.tm_mday = 1;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 7;
        // Lets mktime work out daylight saving itself, so the header shows 09:05.07 in the local
        // time zone of whatever machine runs the test.
        t.tm_isdst = -1;
        timer = mktime(&t);
    }
    void TearDown() override { unsetenv("KELP"); }
};

TEST_F(header_test, header_texts_at_their_columns_and_the_welcome_banner)
{
    curses_screen scr(40, 100);
    screen_init();
    screen_header();
    // The banner ends on row 17, so the first section would start on row 18; without a banner x is
    // 1.
    EXPECT_EQ(x, 18);
    EXPECT_EQ(at(stdscr, 0, 1, 4), "kelp");
    EXPECT_EQ(at(stdscr, 0, 6, 3), "14a");
    EXPECT_EQ(at(stdscr, 0, 15, 12), "[H for help]");
    EXPECT_EQ(at(stdscr, 0, 30, 12), "Hostname=db1");
    // The elapsed time of 2.01 is shown without decimals.
    EXPECT_EQ(at(stdscr, 0, 52, 15), "Refresh= 2secs ");
    EXPECT_EQ(at(stdscr, 0, 70, 8), "09:05.07");

    EXPECT_EQ(at(stdscr, 2, 3, 30), std::string(30, '-'));
    EXPECT_EQ(at(stdscr, 9, 3, 30), std::string(30, '-'));
    // Four letters of 6 columns with three gaps of 2 make up the 30 columns, which puts the gaps
    // at 6, 14 and 22.
    for (int r = 3; r <= 8; r++) {
        std::string row = at(stdscr, r, 3, 30);
        EXPECT_EQ(row.find_first_not_of("# "), std::string::npos) << row;
        for (int gap : {6, 7, 14, 15, 22, 23})   // two blank columns between letters
            EXPECT_EQ(row[(size_t)gap], ' ') << row;
    }
    EXPECT_EQ(at(stdscr, 8, 3, 30), at(stdscr, 3, 3, 30));
    // Blank rows would pass the checks above, so at least one row must really contain part of a
    // letter.
    EXPECT_NE(at(stdscr, 5, 3, 30).find('#'), std::string::npos);
    EXPECT_TRUE((mvwinch(stdscr, 2, 3) & A_COLOR) == COLOR_PAIR(2));
    EXPECT_EQ(at(stdscr, 2, 40, 22), "For help type H or ...");
    EXPECT_EQ(at(stdscr, 7, 40, 26), " set the KELP ksh variable");
    EXPECT_EQ(at(stdscr, 11, 3, 43), "Use these keys to toggle statistics on/off:");
    EXPECT_EQ(at(stdscr, 17, 3, 46), "   h = more options                   q = Quit");
}

TEST_F(header_test, no_hint_every_other_interval_and_no_banner_once_keys_came_or_kelp_is_set)
{
    curses_screen scr(40, 100);
    screen_init();
    screen_header();
    // The first call has already drawn the hint, so the check shows that the second call takes it
    // away again.
    flash_on = 0;
    welcome = 0;
    screen_header();
    EXPECT_EQ(x, 1);
    EXPECT_EQ(at(stdscr, 0, 15, 12).find("H for help"), std::string::npos);

    welcome = 1;
    setenv("KELP", "", 1);
    // Removes what the earlier calls drew; the blanks checked on row 2 then prove that this call
    // draws no banner.
    wclear(stdscr);
    screen_header();
    EXPECT_EQ(x, 1);
    EXPECT_EQ(at(stdscr, 2, 3, 30), std::string(30, ' '));
}

TEST_F(header_test, narrow_terminal_cuts_header_texts_at_the_border)
{
    curses_screen scr(24, 60);
    screen_init();
    welcome = 0;
    screen_header();
    // "Refresh= 2secs " would reach column 66: it stops before the right border,
    // and nothing wraps onto row 1.
    EXPECT_EQ(at(stdscr, 0, 52, 7), "Refresh");
    EXPECT_EQ(row_text(stdscr, 1, 60).substr(1, 58), std::string(58, ' '));
}

TEST(screen_init, colour_only_on_a_colour_terminal_and_without_b)
{
    // screen_init may turn colour off when the terminal has none, but must not turn it on when it
    // was 0 before.
    struct {
        const char *term;
        int colour_before, colour_after;
    } cases[] = {{"xterm-256color", 1, 1}, {"xterm-256color", 0, 0}, {"vt100", 1, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.term + std::string(" colour ") + std::to_string(c.colour_before));
        curses_screen scr(24, 80, c.term);
        colour = c.colour_before;
        screen_init();
        EXPECT_EQ(colour, c.colour_after);
        verbose_status(padverb, 2, VERBOSE_DANGER);
        EXPECT_EQ(at(padverb, 2, 0, 7), " DANGER");
        // Without colour the word must still appear, only with no colour pair set.
        chtype want = c.colour_after ? COLOR_PAIR(1) : 0;
        EXPECT_EQ(mvwinch(padverb, 2, 0) & A_COLOR, want);
        EXPECT_EQ(getmaxy(padsmp), CPU_MAX + 6);
    }
}

TEST(verbose_status, word_and_colour_per_level)
{
    curses_screen scr(24, 80);
    colour = 1;
    screen_init();
    struct {
        int level;
        const char *word;
        int pair;
    } cases[] = {{VERBOSE_OK, "     OK", 2}, {VERBOSE_WARNING, "Warning", 4}, {VERBOSE_DANGER, " DANGER", 1}};
    // The words are padded on the left to 7 columns, so a shorter word fully covers a longer one
    // written earlier in the same row.
    for (auto &c : cases) {
        verbose_status(padverb, 3, c.level);
        EXPECT_EQ(at(padverb, 3, 0, 7), c.word);
        EXPECT_EQ(mvwinch(padverb, 3, 1) & A_COLOR, (chtype)COLOR_PAIR(c.pair));
        // Text written after the status word is back to attribute 0.
        mvwprintw(padverb, 3, 8, "%s", "cpu");
        EXPECT_EQ(mvwinch(padverb, 3, 8) & A_COLOR, 0u);
    }
}

TEST(verbose_frame, reserves_rows_1_to_6_and_help_starts_below)
{
    curses_screen scr(40, 100);
    colour = 1;
    screen_init();
    welcome = 0;
    show_verbose = 1;
    screen_header();
    section_verbose();
    // Row 0 is the header; the frame takes 6 rows from row 1, so x goes from 1 to 7.
    EXPECT_EQ(x, 7);
    // Written after section_verbose and still expected on the screen, at row 1 + 2 = 3, so the
    // pad's content must not be sent out for good before screen_finish.
    verbose_status(padverb, 2, VERBOSE_OK);
    section_help();
    // Help takes 20 rows, 7 to 26, and the closing line is then drawn on row 27.
    EXPECT_EQ(x, 27);
    screen_finish();
    // Reset before the checks, so the global does not stay on for other tests.
    show_verbose = 0;
    EXPECT_EQ(x, 27);
    EXPECT_EQ(at(curscr, 1, 1, 14), " Verbose Mode ");
    EXPECT_EQ(at(curscr, 2, 1, 12), " Code    Res");
    EXPECT_EQ(at(curscr, 3, 1, 7), "     OK");
    EXPECT_EQ(at(curscr, 7, 1, 6), " HELP ");
    EXPECT_EQ(at(curscr, 8, 6, 4), "key ");
    EXPECT_EQ(at(curscr, 16, 39, 19), "o = Disks %Busy Map");
    EXPECT_EQ(at(curscr, 17, 6, 51), "k = Kernel stats & loadavg       V = Virtual Memory");
    EXPECT_EQ(at(curscr, 18, 6, 20), "g = User Defined Dis");
    EXPECT_EQ(at(curscr, 25, 6, 42), "0 = reset peak counts to zero (peak = \">\")");
    EXPECT_EQ(at(curscr, 26, 6, 40), "P = Pressure stall of cpu, memory and io");
    // The line under the last section, from column 1.
    chtype line = ACS_HLINE & A_CHARTEXT;
    EXPECT_EQ(at(curscr, 27, 1, 98), std::string(98, (char)line));
}

TEST(verbose_frame, tiny_terminal_cuts_the_verbose_pad_and_warns)
{
    curses_screen scr(8, 80);
    screen_init();
    welcome = 0;
    show_verbose = 1;
    screen_header();
    section_verbose();
    screen_finish();
    show_verbose = 0;
    // x advances by the full 6 rows even though the frame does not fit above the bottom row.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(at(curscr, 1, 1, 14), " Verbose Mode ");
    // Row 7 is the last of the 8 rows, and the warning takes the place of pad text there.
    EXPECT_EQ(at(curscr, 7, 10, 7), "Warning");
}

}  // namespace
