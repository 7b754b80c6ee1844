// Disk groups: the group file, the BBBG listing, DG lines and the group pad.
#include "disk_test_util.h"
#include "screen/screen.h"

namespace {

// Group members are stored as positions in the disk table, so with this table sda is 0, sdb 1, sdc
// 2 and dm-3 3 in every expected member list.
struct dgroup : disk_settings {
    std::vector<dsk_stat> table = {make_disk({"sda", 0, 0, 0, 0, 0}),
                                   make_disk({"sdb", 0, 0, 0, 0, 0}),
                                   make_disk({"sdc", 0, 0, 0, 0, 0}),
                                   make_disk({"dm-3", 0, 0, 0, 0, 0})};
    std::string err;
    disk_snapshots snaps;

    // Reads `text` as the group file against `table` (the start-up sample's
    // disks); the messages land in err.
    void read_groups(const std::string &text)
    {
        // The cast is harmless because mode "r" only reads the buffer.
        FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        // The snapshots must hold the table before dgroup_read runs, since the names in the file
        // are looked up there and replaced by positions.
        snaps.same(table);
        testing::internal::CaptureStderr();
        dgroup_read(f, snaps.items);
        err = testing::internal::GetCapturedStderr();
        fclose(f);
        // The tests call dgroup_read directly and not through load_dgroup, so the state that says
        // groups are in place is set by hand.
        dgroup_loaded = 2;
    }
    std::vector<int> members(int g)
    {
        // All groups share one flat array with DGROUP_NAMES slots each. Group g starts at g *
        // DGROUP_NAMES, and only its first dgroup_disks[g] slots are in use.
        return std::vector<int>(dgroup_data + g * DGROUP_NAMES,
                                dgroup_data + g * DGROUP_NAMES + dgroup_disks[g]);
    }
    std::string listing()
    {
        memfile m;
        list_dgroup(m.f, snaps.items);
        return m.text();
    }
};

TEST(save_word, copies_one_word_and_skips_to_the_next)
{
    // Underscore, dash and slash belong to a word once it has begun, but the skip to the next word
    // passes over them: after "sda", the text ", _-/sdb" leaves "sdb". A line that does not start
    // with a word character gives an empty word.
    const struct {
        const char *in, *word, *rest;
    } cases[] = {
        {"sda sdb", "sda", "sdb"},
        {"data_1/x-y:  sdb\n", "data_1/x-y", "sdb\n"},
        {"sda, _-/sdb", "sda", "sdb"},
        {" sda", "", "sda"},
        {"#x", "", "x"},
        {"last\n", "last", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        // The old content shows that an empty word is really stored and the buffer not left as it
        // was.
        char word[64] = "stale";
        const char *rest = save_word(c.in, word, sizeof word);
        EXPECT_STREQ(word, c.word) << c.in;
        EXPECT_STREQ(rest, c.rest) << c.in;
    }
    char small[4];
    // The size counts the terminator, so 4 bytes keep "abc". The rest of the long word is dropped,
    // not returned as the next word.
    EXPECT_STREQ(save_word("abcdefg hij", small, sizeof small), "hij");
    EXPECT_STREQ(small, "abc");

    std::string huge(2000, 'w');
    std::string line = huge + " next";
    // Without a size argument the limit is 1024 bytes, 1023 characters and the terminator; the
    // buffer is a little larger than that.
    std::vector<char> word(1024 + 16, 'x');
    EXPECT_STREQ(save_word(line.c_str(), word.data()), "next");
    EXPECT_EQ(std::string(word.data()), huge.substr(0, 1023));
}

TEST_F(dgroup, two_groups_listing_and_header_lines)
{
    read_groups("data sda sdb\nlogs sdc\n");
    EXPECT_EQ(err, "");
    ASSERT_EQ(dgroup_total_groups, 2);
    EXPECT_EQ(members(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(members(1), (std::vector<int>{2}));
    // The disk total adds up the members of all groups, 2 + 1.
    EXPECT_EQ(dgroup_total_disks, 3);
    // The BBBG numbers count output lines from the heading 000. The DG headers then name the
    // groups in file order, which is also the column order of the data lines.
    EXPECT_EQ(listing(), "BBBG,000,User Defined Disk Groups Name,Disks\n"
                         "BBBG,001,data,sda,sdb\n"
                         "BBBG,002,logs,sdc\n"
                         "DGBUSY,Disk Group Busy host1,data,logs\n"
                         "DGREAD,Disk Group Read KB/s host1,data,logs\n"
                         "DGWRITE,Disk Group Write KB/s host1,data,logs\n"
                         "DGSIZE,Disk Group Block Size KB host1,data,logs\n"
                         "DGXFER,Disk Group Transfers/s host1,data,logs\n");
}

TEST_F(dgroup, without_a_group_file_only_the_five_header_lines)
{
    EXPECT_EQ(listing(), "DGBUSY,Disk Group Busy host1\n"
                         "DGREAD,Disk Group Read KB/s host1\n"
                         "DGWRITE,Disk Group Write KB/s host1\n"
                         "DGSIZE,Disk Group Block Size KB host1\n"
                         "DGXFER,Disk Group Transfers/s host1\n");
}

TEST_F(dgroup, extended_header_lines_only_from_diskstats)
{
    extended_disk = 1;
    read_groups("g sda\n");
    EXPECT_NE(listing().find("DGIOTIME,Disk Group time spent for IO (ms) host1,g\n"),
              std::string::npos);
    // The extended columns need counters that this disk mode does not supply, so the switch alone
    // must not bring their headers out.
    disk_mode = 3;
    EXPECT_EQ(listing().find("DGREADS"), std::string::npos);
}

TEST_F(dgroup, odd_lines_unknown_and_repeated_disks)
{
    read_groups("  indented sda\n"
                "# note\n"
                "\n"
                "data sda nosuch sdb\n"
                "twice dm-3 dm-3\n"
                "none zz\n");
    // A line that starts with a blank, a # or a newline has an empty first word and so no group
    // name. It is reported whole, with its own newline inside the quotes, and takes no group slot.
    EXPECT_EQ(err, "ERROR kelp:ignoring odd line in diskgroup file \"  indented sda\n\"\n"
                   "ERROR kelp:ignoring odd line in diskgroup file \"# note\n\"\n"
                   "ERROR kelp:ignoring odd line in diskgroup file \"\n\"\n"
                   "ERROR kelp:diskgroup file - failed to find disk=nosuch for group=data disks "
                   "known=4\n"
                   "ERROR kelp:diskgroup file - failed to find disk=zz for group=none disks "
                   "known=4\n");
    ASSERT_EQ(dgroup_total_groups, 3);
    EXPECT_STREQ(dgroup_name[0], "data");
    // The unknown name between them is skipped without leaving a hole, so sda and sdb are
    // neighbours.
    EXPECT_EQ(members(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(members(1), (std::vector<int>{3, 3}));
    // A group whose names are all unknown still exists and counts, with no members. Repeated names
    // are kept, which makes the total 2 + 2 + 0 = 4.
    EXPECT_EQ(members(2), (std::vector<int>{}));
    EXPECT_EQ(dgroup_total_disks, 4);
}

TEST_F(dgroup, limits_of_the_file)
{
    std::string many_groups;
    // One group more than the table holds. The last is ignored, and g63 in slot 63 shows that the
    // earlier ones stay in place.
    for (int g = 0; g < 65; g++)
        many_groups += "g" + std::to_string(g) + " sda\n";
    read_groups(many_groups);
    EXPECT_EQ(dgroup_total_groups, 64);
    EXPECT_STREQ(dgroup_name[63], "g63");

    std::string many_names = "big";
    // Only the name past the limit differs, so it would be seen if it were stored.
    for (int i = 0; i < 513; i++)
        many_names += i == 512 ? " sdc" : " sda";
    read_groups(many_names + "\nnext sdb\n");
    ASSERT_EQ(dgroup_total_groups, 2);
    EXPECT_EQ(dgroup_disks[0], 512);
    EXPECT_EQ(members(0).back(), 0);   // the 513th name, sdc, is not read
    // The surplus names of the first line are dropped with that line and do not spill into the
    // next group.
    EXPECT_EQ(members(1), (std::vector<int>{1}));

    // A line past 4095 bytes goes on as a line of its own.
    read_groups("long" + std::string(4091, ' ') + "sdb sda\n");
    ASSERT_EQ(dgroup_total_groups, 2);
    // "long" and its 4091 blanks fill the first 4095 bytes, so the first group has a name but no
    // disks, and the remainder "sdb sda" becomes a group called sdb.
    EXPECT_EQ(dgroup_disks[0], 0);
    EXPECT_STREQ(dgroup_name[1], "sdb");
    EXPECT_EQ(members(1), (std::vector<int>{0}));
}

TEST_F(dgroup, continuation_line_after_128_members)
{
    std::string line = "wide";
    // The names alternate, so a member lost or doubled at the break after 128 would show as a
    // wrong order. The break comes after an sdb, and the continuation starts with sda.
    for (int i = 0; i < 130; i++)
        line += i % 2 ? " sdb" : " sda";
    read_groups(line + "\nafter sdc\n");
    auto text = listing();
    std::string first = "BBBG,001,wide";
    for (int i = 0; i < 128; i++)
        first += i % 2 ? ",sdb" : ",sda";
    // The continuation takes a BBBG number of its own, so the next group is 003 although it is
    // only the second group.
    EXPECT_NE(text.find("\n" + first + "\nBBBG,002,wide continued,sda,sdb\nBBBG,003,after,sdc\n"),
              std::string::npos)
        << text.substr(0, 200);
}

TEST_F(dgroup, missing_file_ends_with_status_9)
{
    // With the state at 1, load_dgroup goes on to open the named file.
    dgroup_loaded = 1;
    dgroup_filename = const_cast<char *>("/nonexistent/groups");
    // The exit happens in a child process, so the test program goes on. The first expected line
    // carries the system's error text, the second the file name.
    EXPECT_EXIT(load_dgroup(snaps.items), testing::ExitedWithCode(9),
                "opening disk group file: No such file or directory\n"
                "ERROR: failed to open /nonexistent/groups\n");
}

// Ten seconds in which sda was 20% busy and sdb 60%, sdc idle.
struct dgroup_interval : dgroup {
    std::vector<dsk_stat> before = table;
    // After the name come busy time, KB read, KB written, reads and writes. Busy time is in
    // hundredths of a second, so 200 over ten seconds is 20%.
    std::vector<dsk_stat> now = {make_disk({"sda", 200, 1000, 500, 40, 10}),
                                 make_disk({"sdb", 600, 3000, 1500, 60, 40}),
                                 make_disk({"sdc", 0, 0, 0, 0, 0}),
                                 make_disk({"dm-3", 0, 0, 0, 0, 0})};
    void SetUp() override
    {
        dgroup::SetUp();
        // Only these extra counters move, so each extended line can be traced to one disk: 30
        // merged reads over 10 seconds give 3.0, while the 70 ms and the 2 requests in flight are
        // shown as they are.
        now[0].dk_rmsec = 70;
        now[0].dk_inflight = 2;
        now[1].dk_rmerge = 30;
    }
    std::string lines(const char *tag = "T0002") { return lines_for(now, before, tag); }
    std::string lines_for(const std::vector<dsk_stat> &n, const std::vector<dsk_stat> &b,
                          const char *tag = "T0002")
    {
        memfile m;
        // The interval of 10.0 seconds is the divisor behind all expected rates.
        dgroup_record_lines(m.f, snaps.pair(n, b, 10.0), tag);
        return m.text();
    }
};

TEST_F(dgroup_interval, data_lines_sum_the_members)
{
    read_groups("data sda sdb\nlogs sdc\n");
    // Busy is the average of the members, (20 + 60) / 2, while the rates are sums: (1000 + 3000) /
    // 10 = 400 KB/s read. Block size is the group's KB over its transfers, 600 / 15 = 40, not an
    // average of the disks' sizes.
    EXPECT_EQ(lines(), "DGBUSY,T0002,40.0,0.0\n"
                       "DGREAD,T0002,400.0,0.0\n"
                       "DGWRITE,T0002,200.0,0.0\n"
                       "DGSIZE,T0002,40.0,0.0\n"
                       "DGXFER,T0002,15.0,0.0\n");
    // A disk named twice doubles the rates, not the average busy.
    read_groups("data sda sdb sda sdb\nlogs sdc\n");
    EXPECT_EQ(lines().substr(0, 45), "DGBUSY,T0002,40.0,0.0\nDGREAD,T0002,800.0,0.0\n");
}

TEST_F(dgroup_interval, extended_lines_and_rrd_forms)
{
    extended_disk = 1;
    read_groups("data sda sdb\n");
    EXPECT_EQ(lines(), "DGBUSY,T0002,40.0\n"
                       "DGREAD,T0002,400.0\n"
                       "DGWRITE,T0002,200.0\n"
                       "DGSIZE,T0002,40.0\n"
                       "DGXFER,T0002,15.0\n"
                       "DGREADS,T0002,10.0\n"
                       "DGREADMERGE,T0002,3.0\n"
                       "DGREADSERV,T0002,70.0\n"
                       "DGWRITES,T0002,5.0\n"
                       "DGWRITEMERGE,T0002,0.0\n"
                       "DGWRITESERV,T0002,0.0\n"
                       "DGINFLIGHT,T0002,2.0\n"
                       "DGIOTIME,T0002,8000.0\n");   // 800 hundredths of a second
    show_rrd = 1;
    std::string rrd = lines("1700000000");
    // Only the five basic lines turn into rrdtool commands; the extended ones keep the comma form
    // even in this mode, as the DGIOTIME check below shows.
    EXPECT_EQ(rrd.substr(0, rrd.find("DGREADS")), "rrdtool update dgbusy.rdd 1700000000:40.0\n"
                                                  "rrdtool update dgread.rdd 1700000000:400.0\n"
                                                  "rrdtool update dgwrite.rdd 1700000000:200.0\n"
                                                  "rrdtool update dgbsize.rdd 1700000000:40.0\n"
                                                  "rrdtool update dgxfer.rdd 1700000000:15.0\n");
    EXPECT_NE(rrd.find("\nDGIOTIME,1700000000,8000.0\n"), std::string::npos);
}

struct dgroup_pad : dgroup_interval {
    curses_screen screen{40, 100};
    WINDOW *pad = nullptr;
    void SetUp() override
    {
        dgroup_interval::SetUp();
        pad = newpad(80, 150);
    }
    void TearDown() override
    {
        delwin(pad);
        dgroup_interval::TearDown();
    }
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 150);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(dgroup_pad, rows_per_group_and_the_totals)
{
    read_groups("data sda sdb\nlogs sdc\n");
    // The rows used are always the number of groups plus 3 in these tests: title, column heads and
    // totals around the group rows.
    EXPECT_EQ(draw_dgroup(pad, snaps.pair(now, before, 10.0)), 5);
    EXPECT_EQ(row(0).substr(0, 16), " Disk-Group-I/O ");
    EXPECT_EQ(row(1), " Name          Disks AvgBusy Read|Write-KB/s  TotalMB/s   xfers/s BlockSizeKB");
    // The MB column is read plus write: 600 KB/s divided by 1024 is 0.59, shown as 0.6.
    EXPECT_EQ(row(2), " data" + std::string(15, ' ') + "2  40.0%     400.0|200.0" +
                          std::string(8, ' ') + "0.6      15.0   40.0");
    EXPECT_EQ(row(3), " logs" + std::string(15, ' ') + "1   0.0%       0.0|0.0" +
                          std::string(10, ' ') + "0.0       0.0    0.0");
    // The members' average busy: (20 + 60 + 0) / 3.
    EXPECT_EQ(row(4), " Groups= 2 TOTALS   3  26.7%     400.0|200.0        0.6      15.0");
}

TEST_F(dgroup_pad, messages_instead_of_rows)
{
    EXPECT_EQ(draw_dgroup(pad, snaps.pair(now, before, 10.0)), 3);
    EXPECT_EQ(row(1), " No Disk Groups found use -g groupfile when starting kelp");

    read_groups("data sda\n");
    // The waiting message is shown once; drawing it clears the flag.
    disk_first_time = 1;
    EXPECT_EQ(draw_dgroup(pad, snaps.pair(now, before, 10.0)), 4);
    EXPECT_EQ(row(1), " Please wait - collecting disk data");
    EXPECT_EQ(disk_first_time, 0);

    read_groups("none zz\n");
    // A group without members gives the same message as no groups at all, but its row still counts
    // in the result.
    EXPECT_EQ(draw_dgroup(pad, snaps.pair(now, before, 10.0)), 4);
    EXPECT_EQ(row(1), " No Disk Groups found use -g groupfile when starting kelp");
}

// A group adds up the members present: sda gone, then every member gone,
// then sda back with no rate in its first interval.
TEST_F(dgroup_interval, members_by_name)
{
    read_groups("data sda sdb\nlogs sdc\n");
    // With sda gone, sdb moves to position 0. The stored positions come from the start-up table,
    // so matching by position would take the wrong disk. The average busy is 60, over the one
    // member present and not over two.
    std::vector<dsk_stat> without_sda = {now[1], now[2], now[3]};
    EXPECT_EQ(lines_for(without_sda, before), "DGBUSY,T0002,60.0,0.0\n"
                                              "DGREAD,T0002,300.0,0.0\n"
                                              "DGWRITE,T0002,150.0,0.0\n"
                                              "DGSIZE,T0002,45.0,0.0\n"
                                              "DGXFER,T0002,10.0,0.0\n");
    std::vector<dsk_stat> only_dm = {now[3]};
    // With no member present the value is unknown, not zero: the field stays empty, or becomes U
    // for rrdtool.
    EXPECT_EQ(lines_for(only_dm, before), "DGBUSY,T0002,,\n"
                                          "DGREAD,T0002,,\n"
                                          "DGWRITE,T0002,,\n"
                                          "DGSIZE,T0002,,\n"
                                          "DGXFER,T0002,,\n");
    show_rrd = 1;
    EXPECT_EQ(lines_for(only_dm, before, "1700000000").substr(0, 41),
              "rrdtool update dgbusy.rdd 1700000000:U:U\n");
    show_rrd = 0;
    // sda back after the gap: no rate from it yet, sdb's busy alone; logs
    // (sdc) still has no member present.
    std::vector<dsk_stat> sdb_only = {now[1]};
    // The order is turned round as well, so the disks must be paired by name. sdb gains 100
    // hundredths, or 10%.
    std::vector<dsk_stat> later = {now[1], now[0]};
    later[0].dk_time += 100;
    // This large step would show in the result if sda were given a rate. It has no earlier record
    // to compare with, so the average is 10.0 and not (10 + x) / 2.
    later[1].dk_time += 700;
    EXPECT_EQ(lines_for(later, sdb_only).substr(0, 22), "DGBUSY,T0002,10.0,\nDGR");

    // A group whose only member is back: no rate yet, U for rrdtool.
    read_groups("solo sda\n");
    std::vector<dsk_stat> sda_now = {now[0]};
    show_rrd = 1;
    EXPECT_EQ(lines_for(sda_now, sdb_only, "1700000000").substr(0, 40),
              "rrdtool update dgbusy.rdd 1700000000:U\nr");
    show_rrd = 0;
    // A member that is present but has no rate yet gives 0.0 in the recording line, unlike an
    // absent one, whose field is empty. For rrdtool both are U.
    EXPECT_EQ(lines_for(sda_now, sdb_only).substr(0, 18), "DGBUSY,T0002,0.0\nD");
}

} // namespace
