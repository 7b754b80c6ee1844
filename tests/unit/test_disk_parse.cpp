// The three disk readers on kernel text, and the choice of source on fixture trees.
#include "disk_test_util.h"

namespace {

// Checks how the readers of /proc/diskstats, /proc/partitions and the disk_io line of /proc/stat
// turn kernel text into dsk_stat records. The first tests hand text straight to the parsers and
// compare the return value and the fields. The disk_source tests write small proc files under a
// fixture root and call proc_disk, which picks a source, leaves the choice in disk_mode and fills
// the snapshot p points to. These tests work through globals such as disk_mode and reread, so each
// sets its mode before the first proc_disk call.
struct line_case {
    const char *line;
    int conversions;
    const char *name;
    uint64_t reads, rmerge, rkb, rmsec, writes, wmerge, wkb, wmsec, inflight, time, xfers, bsize,
        partition;
};

TEST(diskstats_line, fields_by_column_count)
{
    // Sectors are halved to whole KB and busy milliseconds divided by ten. The block size is KB
    // over transfers, cut to a whole KB and given in bytes: sda has (3 + 1024) / 15 = 68. In the
    // seven column form the counters are reads, sectors read, writes and sectors written.
    const line_case cases[] = {
        // the short partition line of early kernels
        {"   8    1 sda1 100 200 300 400", 7, "sda1", 100, 0, 100, 0, 300, 0, 200, 0, 0, 0, 400, 0,
         1},
        // 14 columns, 1000 ms busy; 7 sectors give 3 KB
        {"   8    0 sda 10 2 7 30 5 1 2048 40 3 1000 1500", 14, "sda", 10, 2, 3, 30, 5, 1, 1024, 40,
         3, 100, 15, 68 * 1024, 0},
        // 18 and 20 columns: the discard and flush columns are ignored
        {"   8   16 sdb 4 0 4096 8 4 0 4096 8 0 990 16 7 7 7 7", 14, "sdb", 4, 0, 2048, 8, 4, 0,
         2048, 8, 0, 99, 8, 512 * 1024, 0},
        {" 253    0 dm-0 1 0 2 3 1 0 2 3 0 9 6 0 0 0 0 44 55", 14, "dm-0", 1, 0, 1, 3, 1, 0, 1, 3, 0,
         0, 2, 1024, 0},
        // counters beyond the signed range stay unsigned
        {"8 0 big 18446744073709551615 0 0 0 0 0 0 0 0 0 0", 14, "big", 18446744073709551615ull, 0,
         0, 0, 0, 0, 0, 0, 0, 0, 18446744073709551615ull, 0, 0},
    };
    for (const auto &c : cases) {
        dsk_stat d{};
        EXPECT_EQ(parse_diskstats_line(c.line, &d), c.conversions) << c.line;
        EXPECT_STREQ(d.dk_name, c.name);
        EXPECT_EQ(d.dk_reads, c.reads) << c.line;
        EXPECT_EQ(d.dk_rmerge, c.rmerge) << c.line;
        EXPECT_EQ(d.dk_rkb, c.rkb) << c.line;
        EXPECT_EQ(d.dk_rmsec, c.rmsec) << c.line;
        EXPECT_EQ(d.dk_writes, c.writes) << c.line;
        EXPECT_EQ(d.dk_wmerge, c.wmerge) << c.line;
        EXPECT_EQ(d.dk_wkb, c.wkb) << c.line;
        EXPECT_EQ(d.dk_wmsec, c.wmsec) << c.line;
        EXPECT_EQ(d.dk_inflight, c.inflight) << c.line;
        EXPECT_EQ(d.dk_time, c.time) << c.line;
        EXPECT_EQ(d.dk_xfers, c.xfers) << c.line;
        EXPECT_EQ(d.dk_bsize, c.bsize) << c.line;
        EXPECT_EQ(d.dk_partition, c.partition) << c.line;
    }
}

TEST(diskstats_line, counts_conversions_as_far_as_the_line_parses)
{
    // The count follows sscanf: -1 if the text ends before the first conversion, 0 if the first
    // number does not match, else the conversions before the first mismatch. "8 0 sda 1 x 3"
    // yields two numbers, a name and one counter, so 4.
    const struct {
        const char *line;
        int conversions;
    } cases[] = {
        {"", -1},
        {"   \t ", -1},
        {"8", 1},
        {"8 0", 2},
        {"8 0 sda 1 2 3 4 5 6 7", 10},
        {"garbage", 0},
        {"8 0 sda 1 x 3", 4},
        {"8 0 sda 1 2 3 4 5 6 7 8 9 10 11", 14},
    };
    for (const auto &c : cases) {
        dsk_stat d{};
        EXPECT_EQ(parse_diskstats_line(c.line, &d), c.conversions) << "'" << c.line << "'";
    }
}

TEST(diskstats_line, long_names_are_cut_to_the_field)
{
    // The field holds 31 characters and the terminator, but the scan must consume all 60, or the
    // rest of the name would be met where the first counter is expected.
    std::string name(60, 'n');
    std::string line = "8 0 " + name + " 1 0 2 0 1 0 2 0 0 10 0";
    dsk_stat d{};
    EXPECT_EQ(parse_diskstats_line(line.c_str(), &d), 14);
    EXPECT_EQ(std::string(d.dk_name), name.substr(0, 31));
    EXPECT_EQ(d.dk_time, 1u);   // the columns after the name are still read
}

TEST(diskstats_text, never_used_devices_give_their_slot_to_the_next)
{
    // The counters of loop0 and sr0 are all zero, so neither uses up a slot: sda lands in t[0] and
    // sda1 in t[1].
    std::string text = "   7 0 loop0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                       "   8 0 sda 10 0 20 0 0 0 0 0 0 0 0\n"
                       "  11 0 sr0 0 0 0 0 0 0 0 0 0 0 0\n"
                       "   8 1 sda1 5 10 0 0\n";
    std::vector<dsk_stat> t(8);
    EXPECT_EQ(parse_diskstats(text.data(), t.data(), 8), 2);
    EXPECT_STREQ(t[0].dk_name, "sda");
    EXPECT_STREQ(t[1].dk_name, "sda1");
}

TEST(diskstats_text, stops_at_capacity)
{
    std::string text;
    for (int i = 0; i < 10; i++)
        text += "8 " + std::to_string(i) + " sd" + std::to_string(i) + " 1 0 2 0 0 0 0 0 0 0 0\n";
    // The table has room for exactly four of the ten used devices, so a fifth record would be
    // written past its end.
    std::vector<dsk_stat> t(4);
    EXPECT_EQ(parse_diskstats(text.data(), t.data(), 4), 4);
    EXPECT_STREQ(t[3].dk_name, "sd3");
}

TEST(diskstats_text, odd_lines_get_a_message_and_are_used_as_parsed)
{
    // Three identifying columns and seven counters give 10 conversions. The garbage line gives 0
    // and takes no slot, which leaves t[1] to sdb.
    std::string text = "8 0 sda 1 2 3 4 5 6 7\n"
                       "garbage here\n"
                       "8 16 sdb 1 0 2 0 1 0 2 0 0 10 0\n";
    std::vector<dsk_stat> t(4);
    testing::internal::CaptureStderr();
    int n = parse_diskstats(text.data(), t.data(), 4);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(t[0].dk_name, "sda");
    EXPECT_EQ(t[0].dk_xfers, 1u + 5u);   // reads and the value in the writes column
    EXPECT_STREQ(t[1].dk_name, "sdb");
    EXPECT_NE(err.find("disk sscanf wanted 14 but returned=10 line=8 0 sda 1 2 3 4 5 6 7\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("disk sscanf wanted 14 but returned=0 line=garbage here\n"),
              std::string::npos)
        << err;
}

TEST(partitions_text, with_and_without_statistics_columns)
{
    std::string with = "major minor  #blocks  name     rio rmerge rsect ruse wio wmerge wsect wuse "
                       "running use aveq\n\n"
                       "   8     0   17774160 sda 21220 45434 533643 186900 13402 50240 509824 "
                       "1193760 2 198370 1380670\n"
                       "   8    16   17774160 sdb 0 0 0 0 0 0 0 0 0 0 0\n";
    std::vector<dsk_stat> t(4);
    ASSERT_EQ(parse_partitions(with.data(), t.data(), 4), 2);
    EXPECT_STREQ(t[0].dk_name, "sda");
    EXPECT_EQ(t[0].dk_blocks, 17774160u);
    EXPECT_EQ(t[0].dk_reads, 21220u);
    EXPECT_EQ(t[0].dk_rmerge, 45434u);
    // 533643 sectors are 266821.5 KB; the half is dropped.
    EXPECT_EQ(t[0].dk_rkb, 266821u);
    EXPECT_EQ(t[0].dk_rmsec, 186900u);
    EXPECT_EQ(t[0].dk_writes, 13402u);
    EXPECT_EQ(t[0].dk_wkb, 254912u);
    EXPECT_EQ(t[0].dk_wmsec, 1193760u);
    EXPECT_EQ(t[0].dk_inflight, 2u);
    EXPECT_EQ(t[0].dk_use, 198370u);
    EXPECT_EQ(t[0].dk_aveq, 1380670u);
    EXPECT_EQ(t[0].dk_xfers, 34622u);
    // (266821 + 254912) / 34622 is about 15.07, cut to 15 KB.
    EXPECT_EQ(t[0].dk_bsize, 15u * 1024);
    EXPECT_EQ(t[0].dk_time, 0u);   // no busy time from this source
    EXPECT_STREQ(t[1].dk_name, "sdb");   // kept without transfers

    // Four columns are enough for a record here. A disk without transfers has to be kept, unlike
    // in parse_diskstats, or this form would list no disks at all.
    std::string without = "major minor  #blocks  name\n\n"
                          "   3     0   19535040 hda\n"
                          "   3     1     104391 hda1\n";
    std::string capped = without + "   3     2     1 hda2\n";
    ASSERT_EQ(parse_partitions(without.data(), t.data(), 4), 2);
    EXPECT_STREQ(t[1].dk_name, "hda1");
    EXPECT_EQ(t[1].dk_blocks, 104391u);
    EXPECT_EQ(t[1].dk_xfers, 0u);

    std::string heading_only = "major minor  #blocks  name\n";
    EXPECT_EQ(parse_partitions(heading_only.data(), t.data(), 4), 0);
    EXPECT_EQ(parse_partitions(capped.data(), t.data(), 2), 2);
}

TEST(disk_io_line, entries_and_the_busy_estimate)
{
    // An entry holds transfers, reads, sectors read, writes and sectors written. For (3,0) that
    // gives 16001 / 2 = 8000 KB read, (800 + 451) / 2 = 625 as busy time and (8000 + 4500) / 1250
    // = 10 KB a block. The text has no disk name, so one is made from major and minor.
    const char *line = "disk_io: (3,0):(1250,800,16001,451,9000) (3,1):(60,50,800,10,160) ";
    std::vector<dsk_stat> t(4);
    ASSERT_EQ(parse_disk_io(line, t.data(), 4), 2);
    EXPECT_STREQ(t[0].dk_name, "dev-3-0");
    EXPECT_EQ(t[0].dk_major, 3);
    EXPECT_EQ(t[0].dk_minor, 0);
    EXPECT_EQ(t[0].dk_noinfo, 1250);
    EXPECT_EQ(t[0].dk_xfers, 1250u);
    EXPECT_EQ(t[0].dk_reads, 800u);
    EXPECT_EQ(t[0].dk_rkb, 8000u);
    EXPECT_EQ(t[0].dk_writes, 451u);
    EXPECT_EQ(t[0].dk_wkb, 4500u);
    EXPECT_EQ(t[0].dk_time, 625u);   // half of reads + writes
    EXPECT_EQ(t[0].dk_bsize, 10u * 1024);
    EXPECT_STREQ(t[1].dk_name, "dev-3-1");
    EXPECT_EQ(t[1].dk_time, 30u);

    // Three outcomes stay distinct: a full table returns the count stored, a line without entries
    // 0, and an entry short of five numbers -1.
    EXPECT_EQ(parse_disk_io(line, t.data(), 1), 1);
    EXPECT_EQ(parse_disk_io("disk_io:", t.data(), 4), 0);
    EXPECT_EQ(parse_disk_io("disk_io: (3,0):(1,2,3)", t.data(), 4), -1);
}

TEST(find_sb, first_blank_before_a_bracket)
{
    // The result points at the blank, not the bracket. Starting again from the bracket at offset 9
    // finds the blank before the next entry, at 18, so a line can be walked entry by entry.
    const char *s = "disk_io: (3,0):(1) (3,1):(2)";
    EXPECT_EQ(proc_find_sb(s), s + 8);
    EXPECT_EQ(proc_find_sb(s + 9), s + 18);
    EXPECT_EQ(proc_find_sb("no(brackets here"), nullptr);
    EXPECT_EQ(proc_find_sb(""), nullptr);
    char writable[] = "x (y";
    EXPECT_EQ(proc_find_sb(writable), writable + 1);
}

// ---- the readers through KELP_ROOT ----

using disk_source = disk_tree;

TEST_F(disk_source, diskstats_wins_and_stays_chosen)
{
    // The two files name different disks, so the record shows which source was read.
    tree.write("proc/diskstats", "8 0 sda 1 0 2 0 0 0 0 0 0 0 0\n");
    tree.write("proc/partitions", "major minor  #blocks  name\n\n 8 0 100 sdz\n");
    disk_mode = 0;
    switcher();   // as at start: the calls after it swap p and q
    proc_disk(0.0);
    EXPECT_EQ(disk_mode, 2);
    EXPECT_EQ(disks, 1);
    EXPECT_STREQ(p->dk[0].dk_name, "sda");

    // Gone later: the source is not chosen again, and the interval repeats
    // the last reading, so it has no rates.
    reread = 1;
    switcher();
    proc_disk(1.0);
    EXPECT_GT(reading_elapsed(SEC_DISK), 0.0);
    // With reread set the next pass opens the file by name and notices the loss; a descriptor
    // still held would go on reading the unlinked file.
    unlink((tree.root + "/proc/diskstats").c_str());
    switcher();
    proc_disk(1.0);
    EXPECT_EQ(disk_mode, 2);
    ASSERT_EQ(disks, 1);
    EXPECT_STREQ(p->dk[0].dk_name, "sda");
    EXPECT_EQ(item_at(disk_places[snapshot_index(p)].at, 0), 0);
    EXPECT_EQ(reading_elapsed(SEC_DISK), 0.0);
    EXPECT_STREQ(errorstr, "failed to open - /proc/diskstats");
}

TEST_F(disk_source, partitions_then_disk_io_line)
{
    tree.write("proc/partitions", "major minor  #blocks  name\n\n 8 0 100 sdz\n");
    reread = 1;
    disk_mode = 0;
    switcher();
    proc_disk(0.0);
    EXPECT_EQ(disk_mode, 3);
    ASSERT_EQ(disks, 1);
    EXPECT_STREQ(p->dk[0].dk_name, "sdz");

    unlink((tree.root + "/proc/partitions").c_str());
    switcher();
    proc_disk(1.0);
    EXPECT_EQ(disks, 1);
    EXPECT_EQ(reading_elapsed(SEC_DISK), 0.0);
    EXPECT_STREQ(errorstr, "failed to open - /proc/partitions");

    // After the reset proc_disk chooses a source again instead of staying with partitions.
    // proc_read must come first, as it loads the text that holds the disk_io line.
    disk_collect_reset();
    tree.write("proc/stat", "cpu 1 2 3 4\ncpu0 1 2 3 4\ndisk_io: (2,0):(4,2,8,2,8)\n");
    proc_read(PROC_STAT);
    proc_disk(0.0);
    EXPECT_EQ(disk_mode, 1);
    ASSERT_EQ(disks, 1);
    EXPECT_STREQ(p->dk[0].dk_name, "dev-2-0");
}

TEST_F(disk_source, held_file_is_rewound_unless_reread)
{
    tree.write("proc/diskstats", "8 0 sda 1 0 2 0 0 0 0 0 0 0 0\n");
    disk_mode = 0;
    proc_disk(0.0);
    // Replaced by a new file: the held one still reads the old text.
    std::string next = tree.root + "/proc/diskstats.new";
    tree.write("proc/diskstats.new", "8 0 sda 9 0 2 0 0 0 0 0 0 0 0\n");
    // The rename puts another file under the name, while the open descriptor still refers to the
    // old one, which has 1 read.
    rename(next.c_str(), (tree.root + "/proc/diskstats").c_str());
    proc_disk(1.0);
    EXPECT_EQ(p->dk[0].dk_reads, 1u);
    reread = 1;
    disk_collect_reset();
    // Set by hand so that the next call goes straight to diskstats and just the fresh open is
    // tested.
    disk_mode = 2;
    proc_disk(1.0);
    EXPECT_EQ(p->dk[0].dk_reads, 9u);
}

TEST_F(disk_source, unreadable_disk_io_entry_ends_with_status_7)
{
    tree.write("proc/stat", "cpu 1 2 3 4\ncpu0 1 2 3 4\ndisk_io: (2,0):(4,2)\n");
    proc_read(PROC_STAT);
    disk_mode = 1;
    // The call runs in a child process, so its exit does not end the test program. The pattern
    // demands an empty standard error: the status alone reports the failure.
    EXPECT_EXIT(proc_disk(0.0), testing::ExitedWithCode(7), "^$");
}

} // namespace
