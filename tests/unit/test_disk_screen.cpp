// The busy map, the verbose disk row and the disk I/O pad, drawn on real pads.
#include "disk_test_util.h"
#include "screen/screen.h"

namespace {

// The fixture gives each test an off-screen curses pad. A test builds two sets of counters, pairs
// them with pair(), lets a draw function write to the pad, then reads the result back as text with
// row(). The screen member is constructed before SetUp() runs, so it already exists when newpad()
// is called.
struct disk_pad : disk_settings {
    curses_screen screen{40, 100};
    WINDOW *pad = nullptr;
    // References to the global peak lists, not copies: a test that reads busy_peak[0] after a
    // drawing sees what the drawing stored there.
    std::vector<double> &busy_peak = disk_busy_peak;
    std::vector<double> &rate_peak = disk_rate_peak;
    disk_snapshots snaps;
    void SetUp() override
    {
        disk_settings::SetUp();
        cursed = 1;
        pad = newpad(24, 150);
        // The peak lists are globals and outlive a test. Left as they were, the maxima of one test
        // would show in the Peak columns of the next.
        disk_busy_peak.clear();
        disk_rate_peak.clear();
    }
    void TearDown() override
    {
        // The pad goes before the base class tears down its part, the reverse of the order in
        // SetUp().
        delwin(pad);
        disk_settings::TearDown();
    }
    disk_pair pair(const std::vector<dsk_stat> &now, const std::vector<dsk_stat> &before,
                   double elapsed)
    {
        return snaps.pair(now, before, elapsed);
    }
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 150);
        // Trailing blanks are cut so that expected rows need no padding to 150 columns. On a blank
        // row find_last_not_of() returns npos, and npos + 1 wraps to 0, so the whole string is
        // erased and the row reads as "".
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

// Disks whose busy time advanced by `hundredths` each, over 10 seconds.
struct busy_pair {
    std::vector<dsk_stat> now, before;
    // Over the 10 seconds used with this struct, 1000 hundredths are 100 percent, so a value
    // divided by 10 is the percentage: 49 stands for 4.9 percent and 995 for 99.5. The disks are
    // named d0, d1 and so on, in the order of the list.
    explicit busy_pair(const std::vector<uint64_t> &hundredths)
    {
        for (size_t i = 0; i < hundredths.size(); i++) {
            std::string name = "d" + std::to_string(i);
            before.push_back(make_disk({name.c_str(), 1, 0, 0, 0, 0}));
            now.push_back(make_disk({name.c_str(), 1 + hundredths[i], 0, 0, 0, 0}));
        }
    }
    int n() const { return (int)now.size(); }
};

TEST_F(disk_pad, map_characters_by_busy)
{
    busy_pair d({0, 49, 50, 100, 200, 995, 1000, 1500});   // 0 to 150 percent
    int rows = draw_diskmap(pad, pair(d.now, d.before, 10.0));
    // The count returned is of rows used: the title, two heading rows and one row of map
    // characters.
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(row(1), "             Disk No.  1         2         3         4         5         6");
    EXPECT_EQ(row(2), "Disks=8      0123456789012345678901234567890123456789012345678901234567890123");
    EXPECT_EQ(row(3), "disk 0 to 63 __.-+@@@");   // 100 and over never show '*'
    EXPECT_EQ(row(0).substr(0, 16), " Disk %Busy Map ");
    EXPECT_EQ(row(0).substr(18, 10), "Key: @=90 ");
}

TEST_F(disk_pad, map_of_65_disks_takes_two_rows_of_characters)
{
    // One map row holds 64 characters, for disks 0 to 63. Disk 64, the 65th, is the sole busy one,
    // so its '@' must open the second row.
    std::vector<uint64_t> busy(65, 0);
    busy[64] = 1000;
    busy_pair d(busy);
    EXPECT_EQ(draw_diskmap(pad, pair(d.now, d.before, 10.0)), 5);
    EXPECT_EQ(row(3), "disk 0 to 63 " + std::string(64, '_'));
    // The second map row has no label. Its 13 blanks are as wide as "disk 0 to 63 ", which keeps
    // the characters under the column numbers.
    EXPECT_EQ(row(4), std::string(13, ' ') + "@");
}

TEST_F(disk_pad, first_drawing_asks_to_wait)
{
    busy_pair d({500});
    disk_first_time = 1;
    // The map returns its full 4 rows even while it shows the waiting text, whereas
    // draw_disk_pad() below returns 3.
    EXPECT_EQ(draw_diskmap(pad, pair(d.now, d.before, 10.0)), 4);
    EXPECT_EQ(row(2), "Please wait - collecting disk data");
    EXPECT_EQ(disk_first_time, 0);

    // Set again because the map drawing has just cleared the flag; each of the two draw functions
    // clears it by itself.
    disk_first_time = 1;
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(d.now, d.before, 10.0)), 3);
    EXPECT_EQ(row(2), "Please wait - collecting disk data");
    EXPECT_EQ(disk_first_time, 0);
}

TEST_F(disk_pad, verbose_row_names_the_busiest_disk)
{
    // The limits are exclusive: 40.0 percent is still OK and 40.1 is a Warning, 60.0 is still a
    // Warning and 60.5 is DANGER. The texts are padded to 7 characters, the width compared below.
    const struct {
        uint64_t top;
        const char *status;
    } cases[] = {{400, "     OK"}, {401, "Warning"}, {600, "Warning"}, {605, " DANGER"}};
    for (const auto &c : cases) {
        busy_pair d({100, c.top, c.top, 0});   // a tie keeps the first
        draw_verbose_disk(pad, pair(d.now, d.before, 10.0));
        std::string r = row(3);
        EXPECT_EQ(r.substr(0, 7), c.status) << c.top;
        char want[80];
        // The name is right-aligned in 8 characters. The comparison starts at column 8, past the 7
        // characters of status and one blank.
        snprintf(want, sizeof want, "-> Top Disk %8s %%busy %5.1f%%", "d1", c.top / 10.0);
        EXPECT_EQ(r.substr(8, strlen(want)), want);
    }
    // With every disk at zero none counts as the busiest, so the name field stays blank while the
    // percentage still prints as 0.0.
    busy_pair idle({0, 0});
    draw_verbose_disk(pad, pair(idle.now, idle.before, 10.0));
    EXPECT_EQ(row(3).substr(0, 41), "     OK -> Top Disk          %busy   0.0%");
}

TEST_F(disk_pad, statistics_rows_peaks_and_totals)
{
    // The name has 16 characters and its column 8, so the row shows the last 8, "ong-name". The
    // end of a long name is kept, not its start.
    std::vector<dsk_stat> before = {make_disk({"a-very-long-name", 0, 0, 0, 0, 0})};
    // Over 10 seconds this is 25 percent busy, 1000 KB read (100.0 KB/s), 500 KB written (50.0
    // KB/s) and 50 + 25 transfers (7.5 per second). Size is 150 KB/s over 7.5, which gives 20.0
    // KB.
    std::vector<dsk_stat> now = {make_disk({"a-very-long-name", 250, 1000, 500, 50, 25})};
    now[0].dk_inflight = 3;
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(now, before, 10.0)), 4);
    std::string banner = row(0);
    EXPECT_EQ(banner.substr(0, 10), " Disk I/O ");
    EXPECT_EQ(banner.substr(12, 15), "/proc/diskstats");
    EXPECT_EQ(banner.substr(31, 14), "mostly in KB/s");
    EXPECT_EQ(banner.substr(50, 27), "Warning:contains duplicates");
    EXPECT_EQ(row(1), "DiskName Busy    Read    Write       Xfers   Size  Peak%  Peak-RW    InFlight "
                      "Read-ms Write-ms Queue");
    EXPECT_EQ(row(2), "ong-name  25%    100.0     50.0KB/s    7.5  20.0KB   25%     150.0KB/s   3    "
                      "    0.0      0.0   0.0");
    // Totals are in MB/s with one decimal: 100 / 1024 rounds to 0.1 and 50 / 1024 to 0.0.
    EXPECT_EQ(row(3), "Totals Read-MB/s=0.1      Writes-MB/s=0.0      Transfers/sec=7.5");

    // A quieter interval keeps the peaks.
    std::vector<dsk_stat> later = now;
    // Ten hundredths in 10 seconds are 1 percent, with no data moved. InFlight still shows 3
    // although both readings hold 3, as it is the newest value and not a difference.
    later[0].dk_time += 10;
    draw_disk_pad(pad, 1, pair(later, now, 10.0));
    EXPECT_EQ(row(2).substr(52, 22), " 25%     150.0KB/s   3");
    EXPECT_EQ(busy_peak[0], 25.0);
    EXPECT_EQ(rate_peak[0], 150.0);

    disks = 1;
    disk_peaks_reset();   // key 0
    // After the reset the same quiet interval sets the peaks afresh, to its own 1 percent and 0.0
    // KB/s.
    draw_disk_pad(pad, 1, pair(later, now, 10.0));
    EXPECT_EQ(row(2).substr(52, 22), "  1%       0.0KB/s   3");
}

TEST_F(disk_pad, graph_bar_splits_busy_into_reads_and_writes)
{
    std::vector<dsk_stat> before = {make_disk({"sda", 0, 0, 0, 0, 0}),
                                    make_disk({"sdb", 0, 0, 0, 0, 0})};
    // The interval is 1 second here, so the busy hundredths are percentages as they stand. A bar
    // column is worth 2 percent: 30 percent fills 15 columns. Reads are 300 of 400 KB, or 11.25
    // columns, which come out as 12 'R', leaving 3 'W'.
    std::vector<dsk_stat> now = {make_disk({"sda", 30, 300, 100, 10, 10}),
                                 make_disk({"sdb", 4, 10, 0, 1, 0})};
    EXPECT_EQ(draw_disk_pad(pad, 2, pair(now, before, 1.0)), 5);
    EXPECT_EQ(row(1), "DiskName Busy  Read WriteKB|0          |25         |50          |75       100|");
    std::string bar = "sda       30%  300.0  100.0|" + std::string(12, 'R') + std::string(3, 'W');
    bar.resize(77, ' ');
    bar += "|";
    // The bar starts at column 28, and the peak mark stands just after the 15 filled columns
    // because this first interval is also the peak.
    bar[28 + 15] = '>';
    EXPECT_EQ(row(2), bar);
    EXPECT_EQ(row(3), "sdb        4%   10.0    0.0|RR>" + std::string(46, ' ') + "|");
}

TEST_F(disk_pad, graph_peak_marks_and_caps)
{
    // The mark is at 28 plus half the percentage, rounded down: 37 gives 28 + 18 = 46. For 100
    // that would be 78, past the closing '|' at 77, so the mark is held at 77 and takes the place
    // of the '|'.
    const struct {
        uint64_t busy;
        int column;
    } cases[] = {{37, 46}, {100, 77}, {150, 77}};
    for (const auto &c : cases) {
        disk_peaks_reset();
        std::vector<dsk_stat> before = {make_disk({"sda", 0, 0, 0, 0, 0})};
        std::vector<dsk_stat> now = {make_disk({"sda", c.busy, 50, 0, 5, 0})};
        draw_disk_pad(pad, 2, pair(now, before, 1.0));
        std::string r = row(2);
        // row() cuts trailing blanks, so the length is checked before the column is indexed.
        ASSERT_GT(r.size(), (size_t)c.column) << c.busy;
        EXPECT_EQ(r[(size_t)c.column], '>') << c.busy;
        EXPECT_EQ(r.find('>'), (size_t)c.column) << c.busy;
        EXPECT_LE(busy_peak[0], 100.0);
    }
}

TEST_F(disk_pad, graph_in_mb_when_a_disk_passes_9999_kb)
{
    std::vector<dsk_stat> before = {make_disk({"sda", 0, 0, 0, 0, 0}),
                                    make_disk({"sdb", 0, 0, 0, 0, 0})};
    // sda reads 20480 KB/s, over 9999, and that one disk switches the whole graph to MB. The row
    // of sdb then shows 1.0 for its 1024 KB/s, so rows under one heading share one unit.
    std::vector<dsk_stat> now = {make_disk({"sda", 50, 20480, 0, 10, 0}),
                                 make_disk({"sdb", 10, 1024, 1024, 10, 0})};
    draw_disk_pad(pad, 2, pair(now, before, 1.0));
    EXPECT_EQ(row(1).substr(25, 4), "MB|0");
    EXPECT_EQ(row(2).substr(0, 27), "sda       50%   20.0    0.0");
    EXPECT_EQ(row(3).substr(0, 27), "sdb       10%    1.0    1.0");
    EXPECT_EQ(row(4), "Totals Read-MB/s=21.0     Writes-MB/s=1.0      Transfers/sec=20.0");
}

TEST_F(disk_pad, graph_without_busy_time)
{
    disk_mode = 3;
    std::vector<dsk_stat> before = {make_disk({"sda", 0, 0, 0, 0, 0})};
    std::vector<dsk_stat> now = {make_disk({"sda", 0, 400, 0, 10, 0})};
    draw_disk_pad(pad, 2, pair(now, before, 1.0));
    EXPECT_EQ(row(0).substr(12, 16), "/proc/partitions");
    std::string r = "sda        0%  400.0    0.0| disk busy not available";
    r.resize(77, ' ');
    r += "|";
    // The peak is 0, so the mark lands on the first bar column, on the blank before the message.
    r[28] = '>';
    EXPECT_EQ(row(2), r);
}

TEST_F(disk_pad, minimum_mode_lists_busy_disks_but_totals_all)
{
    show_all = 0;
    std::vector<dsk_stat> before, now;
    const uint64_t busy[] = {5, 500, 9};   // 0.5, 50 and 0.9 percent
    for (int i = 0; i < 3; i++) {
        std::string name = "d" + std::to_string(i);
        before.push_back(make_disk({name.c_str(), 0, 0, 0, 0, 0}));
        now.push_back(make_disk({name.c_str(), busy[i], 1024, 1024, 10, 10}));
    }
    // Two heading rows, the row of d1 and the totals. The disks at 0.5 and 0.9 percent get no row.
    EXPECT_EQ(draw_disk_pad(pad, 2, pair(now, before, 10.0)), 4);
    std::string r = row(2);
    EXPECT_EQ(r.substr(0, 14), "d1        50% ");
    EXPECT_EQ(r.substr(28, 25), std::string(13, 'R') + std::string(12, 'W'));
    EXPECT_EQ(r[53], '>');
    // Three disks at 102.4 KB/s make 307.2 KB/s, or 0.3 MB/s. The listed disk alone would give
    // 0.1.
    EXPECT_EQ(row(3), "Totals Read-MB/s=0.3      Writes-MB/s=0.3      Transfers/sec=6.0");
}

TEST_F(disk_pad, many_disks_grow_the_pad)
{
    busy_pair d(std::vector<uint64_t>(300, 10));
    // Two heading rows, 300 disks and the totals need 303 rows, while SetUp() made 24. The pad is
    // enlarged in place: the fixture reads the new rows through the pointer it already had.
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(d.now, d.before, 10.0)), 303);
    EXPECT_EQ(row(301).substr(0, 8), "d299    ");
    EXPECT_EQ(row(302).substr(0, 7), "Totals ");
}

// Rows by name: each disk keeps its own peak when another one appears ahead
// of it or vanishes, and rows left from a longer list are cleared.
TEST_F(disk_pad, rows_and_peaks_follow_the_disks)
{
    std::vector<dsk_stat> t0 = {make_disk({"sda", 0, 0, 0, 0, 0}),
                                make_disk({"sdb", 0, 0, 0, 0, 0})};
    std::vector<dsk_stat> t1 = {make_disk({"sda", 900, 0, 0, 0, 0}),
                                make_disk({"sdb", 100, 0, 0, 0, 0})};
    draw_disk_pad(pad, 1, pair(t1, t0, 10.0));
    // loop0 appears first in the file: a row of its own without a rate.
    std::vector<dsk_stat> t2 = {make_disk({"loop0", 7000, 0, 0, 0, 0}),
                                make_disk({"sda", 1000, 0, 0, 0, 0}),
                                make_disk({"sdb", 200, 0, 0, 0, 0})};
    // sda advances by 100 hundredths (10 percent) and keeps its peak of 90. loop0 has no earlier
    // reading, so its count of 7000 must not be taken as an advance from zero.
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(t2, t1, 10.0)), 6);
    EXPECT_EQ(row(2).substr(0, 56), "loop0      0%      0.0      0.0KB/s    0.0   0.0KB    0%");
    EXPECT_EQ(row(3).substr(0, 56), "sda       10%      0.0      0.0KB/s    0.0   0.0KB   90%");
    EXPECT_EQ(row(4).substr(0, 56), "sdb       10%      0.0      0.0KB/s    0.0   0.0KB   10%");
    // sda vanishes: its row goes, the list is one shorter and the row left
    // below the totals is cleared.
    std::vector<dsk_stat> t3 = {make_disk({"loop0", 7100, 0, 0, 0, 0}),
                                make_disk({"sdb", 300, 0, 0, 0, 0})};
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(t3, t2, 10.0)), 5);
    EXPECT_EQ(row(2).substr(0, 56), "loop0     10%      0.0      0.0KB/s    0.0   0.0KB   10%");
    EXPECT_EQ(row(3).substr(0, 56), "sdb       10%      0.0      0.0KB/s    0.0   0.0KB   10%");
    EXPECT_EQ(row(4).substr(0, 7), "Totals ");
    EXPECT_EQ(row(5), "");
    // Minimum mode shortens the list to nothing: no row below the totals.
    show_all = 0;
    // A snapshot paired with itself has no busy time, so minimum mode lists no disk.
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(t3, t3, 10.0)), 3);
    EXPECT_EQ(row(2).substr(0, 7), "Totals ");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), "");
}

// The interval's service times and queue length, as the per-disk lines have them.
TEST_F(disk_pad, service_times_and_queue)
{
    dsk_stat before = make_disk({"vda", 0, 0, 0, 1000, 2000});
    dsk_stat now = make_disk({"vda", 500, 0, 0, 1040, 2100});
    before.dk_rmsec = 100;
    // 50 ms over 40 reads is 1.25 ms, printed as 1.2. Writes give 1234 / 100 = 12.3 ms, and 12000
    // ms queued in 10000 ms give a queue of 1.2.
    now.dk_rmsec = 100 + 50;      // 50 ms over 40 reads
    before.dk_wmsec = 0;
    now.dk_wmsec = 1234;          // over 100 writes
    now.dk_11 = 12000;            // 12 s queued in 10 s
    EXPECT_EQ(draw_disk_pad(pad, 1, pair({now}, {before}, 10.0)), 4);
    EXPECT_EQ(row(2).substr(78), "    1.2     12.3   1.2");
}

// No reading to compare with (the disks were not read into the older
// snapshot): the waiting text on every pad, never a rate over the gap.
TEST_F(disk_pad, no_trusted_reading_waits)
{
    busy_pair d({5000});
    // An elapsed time of 0.0 stands for "nothing to compare with". The return value of 3 leaves no
    // room for disk rows or totals.
    EXPECT_EQ(draw_disk_pad(pad, 1, pair(d.now, d.before, 0.0)), 3);
    EXPECT_EQ(row(2), "Please wait - collecting disk data");
    EXPECT_EQ(row(3), "");
    draw_diskmap(pad, pair(d.now, d.before, 0.0));
    EXPECT_EQ(row(2), "Please wait - collecting disk data");
    // The peak entry exists but is untouched, so a waiting pass leaves no false maximum behind.
    EXPECT_EQ(busy_peak[0], 0.0);
}

} // namespace
