// DISK* header and data lines: values, splitting per group of disks, rrd forms.
#include <algorithm>
#include <map>
#include <set>

#include "disk_test_util.h"

namespace {

// Checks the text of the DISK* lines for snapshots built by hand. A test makes records, joins a
// current and an earlier set into a disk_pair, and compares what disk_header_lines and
// disk_record_lines write into a memory file. Where disks come and go, disk_run keeps one item
// table over several steps, because the columns belong to that table and not to the order of the
// records. Settings such as show_rrd, extended_disk and disks_per_line are globals, so they are
// set before the lines are made. The last test holds format_hundredths against printf.
struct disk_lines : disk_settings {
    disk_snapshots snaps;
    // The data lines alone: the header lines counted as written.
    std::string data_lines(const disk_pair &d, const char *tag)
    {
        // Without this mark disk_record_lines would put the header lines of the new columns in
        // front of the data, and tests that index the lines would be off.
        item_header_written(*d.items);
        memfile m;
        disk_record_lines(m.f, d, tag);
        return m.text();
    }
    std::string header(const disk_pair &d)
    {
        memfile m;
        disk_header_lines(m.f, *d.items);
        return m.text();
    }
};

// Splits at newlines and drops them. A final newline adds no empty entry, while text after the
// last newline is kept: "" gives no lines, "\n" gives one empty line.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    if (at < text.size())
        out.push_back(text.substr(at));
    return out;
}

// Without a comma, find returns npos and the whole line is the tag.
std::string tag_of(const std::string &line)
{
    return line.substr(0, line.find(','));
}

// Counts commas plus one, so the empty field of a vanished disk counts too. The header labels hold
// no commas, which lets header and data lines be compared by this number.
int fields(const std::string &line)
{
    return (int)std::count(line.begin(), line.end(), ',') + 1;
}

TEST_F(disk_lines, two_disks_every_kind_and_value)
{
    extended_disk = 1;
    // The values after the name are busy time, KB read, KB written, reads and writes.
    std::vector<dsk_stat> before = {make_disk({"sda", 100, 1000, 2000, 10, 20}),
                                    make_disk({"sdb", 0, 0, 0, 0, 0})};
    std::vector<dsk_stat> now = {make_disk({"sda", 600, 3000, 2500, 30, 40}),
                                 make_disk({"sdb", 0, 0, 0, 0, 0})};
    // Busy time is in hundredths of a second, so its change over the elapsed seconds is already a
    // percentage: 500 / 10 = 50.0. The block size needs no time: 2500 KB over 40 transfers is
    // 62.5.
    disk_pair d = snaps.pair(now, before, 10.0);
    EXPECT_EQ(header(d), "DISKBUSY,Disk %Busy box1,sda,sdb\n"
                          "DISKREAD,Disk Read KB/s box1,sda,sdb\n"
                          "DISKWRITE,Disk Write KB/s box1,sda,sdb\n"
                          "DISKXFER,Disk transfers per second box1,sda,sdb\n"
                          "DISKBSIZE,Disk Block Size box1,sda,sdb\n"
                          "DISKREADS,Disk Rd/s box1,sda,sdb\n"
                          "DISKWRITES,Disk Wrt/s box1,sda,sdb\n"
                          "DISKREADSERV,Disk read service time (avg ms) box1,sda,sdb\n"
                          "DISKWRITESERV,Disk write service time (avg ms) box1,sda,sdb\n"
                          "DISKINFLIGHT,Disk in flight IO box1,sda,sdb\n"
                          "DISKQUEUE,Disk average queue length box1,sda,sdb\n");
    // sda: 500 hundredths busy, 2000 KB read and 500 written over 40 transfers.
    EXPECT_EQ(data_lines(d, "T0002"), "DISKBUSY,T0002,50.0,0.0\n"
                           "DISKREAD,T0002,200.0,0.0\n"
                           "DISKWRITE,T0002,50.0,0.0\n"
                           "DISKXFER,T0002,4.0,0.0\n"
                           "DISKBSIZE,T0002,62.5,0.0\n"
                           "DISKREADS,T0002,2.0,0.0\n"
                           "DISKWRITES,T0002,2.0,0.0\n"
                           "DISKREADSERV,T0002,0.00,0.00\n"
                           "DISKWRITESERV,T0002,0.00,0.00\n"
                           "DISKINFLIGHT,T0002,0.0,0.0\n"
                           "DISKQUEUE,T0002,0.00,0.00\n");
}

TEST_F(disk_lines, extended_kinds_only_from_diskstats)
{
    extended_disk = 1;
    // The partitions source. extended_disk stays on, so the source alone must suppress the extra
    // lines.
    disk_mode = 3;
    auto t = named_disks(2);
    disk_pair d = snaps.same(t);
    std::string text = header(d) + data_lines(d, "T0001");
    // This search also covers DISKREADSERV, which begins with the same letters; the next one
    // covers DISKWRITESERV likewise.
    EXPECT_EQ(text.find("DISKREADS"), std::string::npos);
    EXPECT_EQ(text.find("DISKWRITES"), std::string::npos);
    EXPECT_NE(text.find("DISKBSIZE,T0001"), std::string::npos);
}

TEST_F(disk_lines, busy_at_and_past_the_interval)
{
    // Over 10 seconds 1000 hundredths are exactly 100 %, still an ordinary value. 1010 give 101 %,
    // which the CSV line shows with two decimals and the rrd line replaces by U, rrdtool's mark
    // for an unknown value.
    const struct {
        uint64_t change;
        const char *csv, *rrd;
    } cases[] = {
        {1000, ",100.0", ":100.0"},
        {1010, ",101.00", ":U"},
        {5, ",0.5", ":0.5"},
    };
    for (const auto &c : cases) {
        // The count starts at 7 and not 0, so a line made from the total instead of the change
        // would show.
        std::vector<dsk_stat> before = {make_disk({"sda", 7, 0, 0, 0, 0})};
        std::vector<dsk_stat> now = {make_disk({"sda", 7 + c.change, 0, 0, 0, 0})};
        for (int rrd = 0; rrd < 2; rrd++) {
            show_rrd = rrd;
            // A fresh set of snapshots for each pass, so no columns or header state carry over
            // from the one before.
            disk_snapshots s;
            disk_pair d = s.pair(now, before, 10.0);
            std::string first = lines_of(data_lines(d, rrd ? "1700000000" : "T0001"))[0];
            std::string want = rrd ? std::string("rrdtool update diskbusy.rrd 1700000000") + c.rrd
                                   : std::string("DISKBUSY,T0001") + c.csv;
            EXPECT_EQ(first, want) << c.change;
        }
    }
}

TEST_F(disk_lines, counters_that_go_backwards_give_zero)
{
    // The counters are unsigned: 100 - 900 would wrap to a huge number and print an absurd rate,
    // so a backward step has to count as no change.
    std::vector<dsk_stat> before = {make_disk({"sda", 900, 900, 900, 900, 900})};
    std::vector<dsk_stat> now = {make_disk({"sda", 100, 100, 100, 100, 100})};
    for (const auto &l : lines_of(data_lines(snaps.pair(now, before, 2.0), "T0003")))
        EXPECT_EQ(l.substr(l.rfind(',')), ",0.0") << l;
}

TEST_F(disk_lines, no_time_between_snapshots_gives_no_rates)
{
    std::vector<dsk_stat> before = {make_disk({"sda", 0, 0, 0, 0, 0})};
    // The block size would be 128 KB / 8 transfers = 16.0 without any division by time, yet it
    // must be zero like the rates.
    std::vector<dsk_stat> now = {make_disk({"sda", 50, 64, 64, 4, 4})};
    // No trusted reading: a first pass, every change zero (the block size too).
    EXPECT_EQ(data_lines(snaps.pair(now, before, 0.0), "T0004"), "DISKBUSY,T0004,0.0\n"
                                                                "DISKREAD,T0004,0.0\n"
                                                                "DISKWRITE,T0004,0.0\n"
                                                                "DISKXFER,T0004,0.0\n"
                                                                "DISKBSIZE,T0004,0.0\n");
}

TEST_F(disk_lines, rrd_forms_and_the_kinds_without_one)
{
    show_rrd = 1;
    extended_disk = 1;
    disks_per_line = 3;
    // Four disks at three a line make two lines per kind. In rrd form the group suffix goes before
    // ".rrd"; DISKREADS and DISKWRITES have no such form and stay CSV lines even with show_rrd on.
    auto t = named_disks(4);
    std::string text = data_lines(snaps.same(t), "1700000000");
    EXPECT_EQ(text, "rrdtool update diskbusy.rrd 1700000000:0.0:0.0:0.0\n"
                          "rrdtool update diskbusy1.rrd 1700000000:0.0\n"
                          "rrdtool update diskread.rrd 1700000000:0.0:0.0:0.0\n"
                          "rrdtool update diskread1.rrd 1700000000:0.0\n"
                          "rrdtool update diskwrite.rrd 1700000000:0.0:0.0:0.0\n"
                          "rrdtool update diskwrite1.rrd 1700000000:0.0\n"
                          "rrdtool update diskxfer.rrd 1700000000:0.0:0.0:0.0\n"
                          "rrdtool update diskxfer1.rrd 1700000000:0.0\n"
                          "rrdtool update diskbsize.rrd 1700000000:0.0:0.0:0.0\n"
                          "rrdtool update diskbsize1.rrd 1700000000:0.0\n"
                          "DISKREADS,1700000000,0.0,0.0,0.0\n"
                          "DISKREADS1,1700000000,0.0\n"
                          "DISKWRITES,1700000000,0.0,0.0,0.0\n"
                          "DISKWRITES1,1700000000,0.0\n"
                          "rrdtool update diskreadserv.rrd 1700000000:0.00:0.00:0.00\n"
                          "rrdtool update diskreadserv1.rrd 1700000000:0.00\n"
                          "rrdtool update diskwriteserv.rrd 1700000000:0.00:0.00:0.00\n"
                          "rrdtool update diskwriteserv1.rrd 1700000000:0.00\n"
                          "rrdtool update diskinflight.rrd 1700000000:0.0:0.0:0.0\n"
                          "rrdtool update diskinflight1.rrd 1700000000:0.0\n"
                          "rrdtool update diskqueue.rrd 1700000000:0.00:0.00:0.00\n"
                          "rrdtool update diskqueue1.rrd 1700000000:0.00\n");
}

// With no disks there is no tag to print, so the header is empty and a snapshot leaves one blank
// line, in CSV and rrd form alike.
TEST_F(disk_lines, no_disks_an_empty_line_each_snapshot)
{
    std::vector<dsk_stat> none;
    disk_pair d = snaps.same(none);
    EXPECT_EQ(header(d), "");
    for (int rrd : {0, 1}) {
        show_rrd = rrd;
        memfile data;
        disk_record_lines(data.f, d, "T0001");
        EXPECT_EQ(data.text(), "\n") << "rrd " << rrd;
    }
    show_rrd = 0;
}

TEST_F(disk_lines, one_line_per_kind_up_to_150_disks)
{
    // The last count that fits on one line and the first that does not. With 151 disks each kind
    // gets a second line, suffix 1, holding sd150 alone.
    for (int n : {150, 151}) {
        auto t = named_disks(n);
        disk_snapshots s;
        disk_pair pair = s.same(t);
        auto h = lines_of(header(pair));
        auto d = lines_of(data_lines(pair, "T0001"));
        std::vector<std::string> tags;
        for (const char *kind : {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER", "DISKBSIZE"}) {
            tags.push_back(kind);
            // A kind's split lines stand together, so DISKBUSY1 comes before DISKREAD and not
            // after all the first lines.
            if (n > 150)
                tags.push_back(std::string(kind) + "1");
        }
        ASSERT_EQ(h.size(), tags.size()) << n;
        ASSERT_EQ(d.size(), tags.size()) << n;
        for (size_t i = 0; i < tags.size(); i++) {
            EXPECT_EQ(tag_of(h[i]), tags[i]);
            EXPECT_EQ(tag_of(d[i]), tags[i]);
            // No kind's name ends in a digit, so a final 1 can only be the group suffix.
            bool second = tags[i].back() == '1';
            // Two leading fields, tag and label or tag and time, then one per disk.
            EXPECT_EQ(fields(h[i]), 2 + (second ? 1 : 150)) << h[i].substr(0, 40);
            EXPECT_EQ(fields(d[i]), 2 + (second ? 1 : 150));
        }
        if (n > 150) {
            EXPECT_EQ(h[1], "DISKBUSY1,Disk %Busy box1,sd150");
        }
    }
}

TEST_F(disk_lines, group_suffixes_stop_at_15)
{
    disks_per_line = 3;
    // 60 disks at three a line are 20 groups per kind: one without suffix, 15 numbered, and the
    // last four under one shared tag.
    auto t = named_disks(60);
    disk_pair pair = snaps.same(t);
    std::vector<std::string> busy;
    for (const auto &l : lines_of(header(pair)))
        if (l.rfind("DISKBUSY", 0) == 0)
            busy.push_back(l);
    ASSERT_EQ(busy.size(), 20u);
    EXPECT_EQ(busy[0], "DISKBUSY,Disk %Busy box1,sd0,sd1,sd2");
    for (int g = 1; g <= 15; g++)
        EXPECT_EQ(tag_of(busy[(size_t)g]), "DISKBUSY" + std::to_string(g));
    for (int g = 16; g < 20; g++) {
        EXPECT_EQ(tag_of(busy[(size_t)g]), "DISKBUSYToo-Many-Disks");
        // The shared tag loses no disks: tag, label and three names make five fields.
        EXPECT_EQ(fields(busy[(size_t)g]), 5);
    }
    EXPECT_EQ(busy[19], "DISKBUSYToo-Many-Disks,Disk %Busy box1,sd57,sd58,sd59");

    auto d = lines_of(data_lines(pair, "T0001"));
    // Five kinds of 20 lines, so index 20 is the first line of DISKREAD.
    ASSERT_EQ(d.size(), 100u);
    EXPECT_EQ(d[15], "DISKBUSY15,T0001,0.0,0.0,0.0");
    EXPECT_EQ(d[16], "DISKBUSYToo-Many-Disks,T0001,0.0,0.0,0.0");
    EXPECT_EQ(d[20], "DISKREAD,T0001,0.0,0.0,0.0");
}

// The argument is the index of a group's first disk, not the group number. It is divided by
// disks_per_line: 150 gives group 1, 2250 group 15, and 2400 group 16, the first past the numbered
// ones.
TEST(dskgrp_suffix, by_group_number)
{
    disks_per_line = 150;
    EXPECT_STREQ(dskgrp(0), "");
    EXPECT_STREQ(dskgrp(150), "1");
    EXPECT_STREQ(dskgrp(15 * 150), "15");
    EXPECT_STREQ(dskgrp(16 * 150), "Too-Many-Disks");
}

// Snapshots one after another, as the loop takes them: the two buffers
// alternate, each with its own places.
struct disk_run {
    item_table items;
    disk_places_of at[2];
    std::vector<dsk_stat> records[2];
    int now = 0;
    bool started = false;
    // The lines of the next snapshot (with -R, the header block comes first
    // and never again).
    std::string step(const std::vector<dsk_stat> &disks, const char *tag, double elapsed = 10.0)
    {
        // Flips between 0 and 1, so the previous step's records and places stay intact as the
        // earlier half of the pair.
        now ^= 1;
        records[now] = disks;
        // Must run before the pair is written: it gives the disks their items and fills the places
        // by which the writers find each record.
        disk_place(items, at[now], records[now].data(), (int)disks.size());
        // On the first step the other buffer is still empty and the elapsed time 0, so no rates
        // come out.
        disk_pair d{&items, records[now].data(), &at[now], records[now ^ 1].data(), &at[now ^ 1],
                    started ? elapsed : 0.0};
        memfile m;
        // Written by hand just once. When a column is added later, disk_record_lines itself puts
        // the header lines ahead of the data.
        if (!started)
            disk_header_lines(m.f, items);
        started = true;
        disk_record_lines(m.f, d, tag);
        return m.text();
    }
};

// Only the busy time is set, so DISKBUSY is the line to watch. The minor number matters because a
// disk is matched by more than its name.
dsk_stat busy_disk(const char *name, uint64_t time, int minor = 0)
{
    dsk_stat d = make_disk({name, time, 0, 0, 0, 0});
    d.dk_minor = minor;
    return d;
}

TEST_F(disk_lines, columns_follow_the_disks_by_name)
{
    // Columns keep the order in which disks first appeared. In T0002 loop0 is listed first but
    // printed third, and its count of 5000 gives 0.0 and not 500.0.
    disk_run run;
    EXPECT_EQ(run.step({busy_disk("sda", 100), busy_disk("sdb", 100)}, "T0001"),
              "DISKBUSY,Disk %Busy box1,sda,sdb\n"
              "DISKREAD,Disk Read KB/s box1,sda,sdb\n"
              "DISKWRITE,Disk Write KB/s box1,sda,sdb\n"
              "DISKXFER,Disk transfers per second box1,sda,sdb\n"
              "DISKBSIZE,Disk Block Size box1,sda,sdb\n"
              "DISKBUSY,T0001,0.0,0.0\n"
              "DISKREAD,T0001,0.0,0.0\n"
              "DISKWRITE,T0001,0.0,0.0\n"
              "DISKXFER,T0001,0.0,0.0\n"
              "DISKBSIZE,T0001,0.0,0.0\n");
    // A device listed ahead of the others: appended, the header lines again
    // first, and no rate in its first interval (never its count since boot).
    std::string t2 = run.step({busy_disk("loop0", 5000, 7), busy_disk("sda", 200),
                               busy_disk("sdb", 150)},
                              "T0002");
    EXPECT_EQ(t2, "DISKBUSY,Disk %Busy box1,sda,sdb,loop0\n"
                  "DISKREAD,Disk Read KB/s box1,sda,sdb,loop0\n"
                  "DISKWRITE,Disk Write KB/s box1,sda,sdb,loop0\n"
                  "DISKXFER,Disk transfers per second box1,sda,sdb,loop0\n"
                  "DISKBSIZE,Disk Block Size box1,sda,sdb,loop0\n"
                  "DISKBUSY,T0002,10.0,5.0,0.0\n"
                  "DISKREAD,T0002,0.0,0.0,0.0\n"
                  "DISKWRITE,T0002,0.0,0.0,0.0\n"
                  "DISKXFER,T0002,0.0,0.0,0.0\n"
                  "DISKBSIZE,T0002,0.0,0.0,0.0\n");
    // These cases build on each other and must stay in order. The columns remain sda, sdb, loop0
    // however the disks are listed: in T0003 sdb goes from 150 to 200 for 5.0 and loop0 from 5000
    // to 5200 for 20.0. In T0004 sda's rise from 200 to 900 spans its absence, so it gives no
    // rate.
    const struct {
        std::vector<dsk_stat> disks;
        const char *busy;
    } next[] = {
        // sda vanishes: its field is empty, the others keep their columns.
        {{busy_disk("loop0", 5200, 7), busy_disk("sdb", 200)}, "DISKBUSY,T0003,,5.0,20.0"},
        // ... and comes back with no rate in its first interval.
        {{busy_disk("sdb", 300), busy_disk("sda", 900), busy_disk("loop0", 5300, 7)},
         "DISKBUSY,T0004,0.0,10.0,10.0"},
        {{busy_disk("sdb", 400), busy_disk("sda", 1000), busy_disk("loop0", 5400, 7)},
         "DISKBUSY,T0005,10.0,10.0,10.0"},
        // Another device under loop0's name (a new minor number): a new device.
        {{busy_disk("sdb", 500), busy_disk("sda", 1100), busy_disk("loop0", 9000, 3)},
         "DISKBUSY,T0006,10.0,10.0,0.0"},
    };
    int snap = 3;
    for (const auto &n : next) {
        char tag[16];
        snprintf(tag, sizeof tag, "T%04d", snap++);
        auto lines = lines_of(run.step(n.disks, tag));
        ASSERT_EQ(lines.size(), 5u) << tag;   // no header lines: no new column
        EXPECT_EQ(lines[0], n.busy);
    }
}

// An rrd file has a fixed set of data sources and an update must match it, so the disks of the
// first snapshot settle the columns. The disk "new" is left out, and the missing sdb keeps its
// place as U.
TEST_F(disk_lines, rrd_lines_never_gain_a_column)
{
    show_rrd = 1;
    disk_run run;
    std::string start = run.step({busy_disk("sda", 100), busy_disk("sdb", 100)}, "1700000000");
    EXPECT_EQ(lines_of(start)[0], "DISKBUSY,Disk %Busy box1,sda,sdb");
    EXPECT_EQ(lines_of(run.step({busy_disk("new", 1), busy_disk("sda", 200)}, "1700000010"))[0],
              "rrdtool update diskbusy.rrd 1700000010:10.0:U");
    auto later = lines_of(run.step({busy_disk("new", 2), busy_disk("sda", 300),
                                    busy_disk("sdb", 300)},
                                   "1700000020"));
    // Five data lines and nothing else: "new" brings no header lines either.
    ASSERT_EQ(later.size(), 5u);
    // sdb is back: no rate in its first interval, unknown to rrdtool.
    EXPECT_EQ(later[0], "rrdtool update diskbusy.rrd 1700000020:10.0:U");
    // The block size of a returning disk is unknown as well, although a CSV line would show 0.0.
    EXPECT_EQ(later[4], "rrdtool update diskbsize.rrd 1700000020:0.0:U");
    EXPECT_EQ(lines_of(run.step({busy_disk("sda", 400), busy_disk("sdb", 400)}, "1700000030"))[0],
              "rrdtool update diskbusy.rrd 1700000030:10.0:10.0");
}

// With -l, a new disk joins the last line of its kind while it has room,
// then starts the next suffix line; every header line of a tag is a prefix
// of the later ones, and no data line has more fields than its latest header.
TEST_F(disk_lines, split_lines_grow_at_the_end)
{
    disks_per_line = 3;
    extended_disk = 1;
    disk_run run;
    std::vector<dsk_stat> disks = {busy_disk("a", 0), busy_disk("b", 0)};
    std::string text = run.step(disks, "T0001");
    for (const char *name : {"c", "d", "e", "f", "g"}) {
        // New disks go in at the front, so a layout that followed list order would shift the
        // columns and fail the prefix check below.
        disks.insert(disks.begin(), busy_disk(name, 0));
        char tag[16];
        // Three disks at the first pass give T0002, seven at the last give T0006.
        snprintf(tag, sizeof tag, "T%04d", (int)disks.size() - 1);
        text += run.step(disks, tag);
    }
    std::map<std::string, std::string> header;
    std::set<std::string> tags;
    for (const auto &l : lines_of(text)) {
        std::string tag = tag_of(l);
        // The second field tells the line types apart: a time tag starts with T, a header label
        // with D.
        std::string second = l.substr(tag.size() + 1, l.find(',', tag.size() + 1) - tag.size() - 1);
        if (second[0] != 'T') {
            if (header.count(tag)) {
                // Compared with the latest header of the tag, which itself extended the one
                // before, so the whole chain is covered.
                EXPECT_EQ(l.compare(0, header[tag].size(), header[tag]), 0) << l;
            }
            header[tag] = l;
            continue;
        }
        // No data line may come before the header of its tag.
        ASSERT_TRUE(header.count(tag)) << l;
        EXPECT_LE(fields(l), fields(header[tag])) << l;
        tags.insert(tag);
    }
    EXPECT_EQ(header["DISKBUSY"], "DISKBUSY,Disk %Busy box1,a,b,c");
    EXPECT_EQ(header["DISKBUSY1"], "DISKBUSY1,Disk %Busy box1,d,e,f");
    EXPECT_EQ(header["DISKQUEUE2"], "DISKQUEUE2,Disk average queue length box1,g");
    EXPECT_EQ(header["DISKREADS1"], "DISKREADS1,Disk Rd/s box1,d,e,f");
    EXPECT_EQ(tags.size(), 33u);   // eleven kinds in three lines each
    // The leading newline and closing one pin whole lines. T0006 has seven disks, so the third
    // line holds g alone; T0004 has five, so its second line holds d and e.
    EXPECT_NE(text.find("\nDISKBUSY2,T0006,0.0\n"), std::string::npos);
    EXPECT_NE(text.find("\nDISKQUEUE1,T0006,0.00,0.00,0.00\n"), std::string::npos);
    EXPECT_NE(text.find("\nDISKBUSY1,T0004,0.0,0.0\n"), std::string::npos);
}

// Service times, queue length and I/Os in flight of the extended lines, as
// the kernel's counters give them.
TEST_F(disk_lines, latency_lines_per_disk)
{
    extended_disk = 1;
    dsk_stat before = make_disk({"sda", 0, 0, 0, 100, 200});
    before.dk_rmsec = 1000;
    before.dk_wmsec = 5000;
    before.dk_11 = 40000;
    dsk_stat now = make_disk({"sda", 0, 0, 0, 150, 200});
    now.dk_rmsec = 1125;          // 125 ms over 50 reads
    now.dk_wmsec = 5000;          // no writes: 0.0
    now.dk_11 = 40000 + 25000;    // 25 s queued over 10 s: 2.5 on average
    // A level and not a counter: it is printed as read, without a difference or a division by
    // time.
    now.dk_inflight = 4;
    dsk_stat idle = make_disk({"sdb", 0, 0, 0, 0, 0});
    std::vector<dsk_stat> b = {before, idle}, n = {now, idle};
    auto lines = lines_of(data_lines(snaps.pair(n, b, 10.0), "T0002"));
    // The extended kinds come in a fixed order after the first five, which the indexes below rely
    // on.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[7], "DISKREADSERV,T0002,2.50,0.00");
    EXPECT_EQ(lines[8], "DISKWRITESERV,T0002,0.00,0.00");
    EXPECT_EQ(lines[9], "DISKINFLIGHT,T0002,4.0,0.0");
    EXPECT_EQ(lines[10], "DISKQUEUE,T0002,2.50,0.00");
    // A new disk's level is as read; its times and queue wait for a rate.
    disk_snapshots fresh;
    // The elapsed time is 10 here, so the zeros come from the missing earlier record and not from
    // a missing interval.
    std::vector<dsk_stat> none;
    lines = lines_of(data_lines(fresh.pair(n, none, 10.0), "T0003"));
    EXPECT_EQ(lines[7], "DISKREADSERV,T0003,0.00,0.00");
    EXPECT_EQ(lines[9], "DISKINFLIGHT,T0003,4.0,0.0");
    EXPECT_EQ(lines[10], "DISKQUEUE,T0003,0.00,0.00");
}

TEST(format_hundredths, as_printf_writes_them)
{
    // Mostly values at or near a half hundredth, where rounding the double and rounding its
    // decimal text can differ: 1.005 is stored slightly below and prints as 1.00. 0.125 is stored
    // exactly and is a true tie. Negative zero must keep its sign.
    std::vector<double> values = {0.0, 0.005, 0.015, 0.125, 0.135, 1.005, 2.675, 99.995,
                                  1e6 + 0.005, 123456.785, 1e14, -0.0, -1.5};
    // A fixed nonzero start makes the run repeatable; from zero, the shifts and xors below would
    // yield nothing but zeros.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; i++) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The divisor runs from 1 to 997, so it is never zero.
        values.push_back((double)(x % 100000000) / (double)(1 + x % 997));
        // Thousandths plus 0.005 land about a half hundredth whenever the last digit is 0: 12340
        // gives 12.345.
        values.push_back((double)(x % 100000) / 1000.0 + 0.005);
    }
    for (double v : values) {
        // format_hundredths returns the end of its text without terminating it, so the caller
        // writes the zero there before comparing.
        char want[64], got[64];
        snprintf(want, sizeof want, "%.2f", v);
        *format_hundredths(got, v) = '\0';
        // Stops at the first difference, as one rounding mistake could otherwise report thousands
        // of values.
        ASSERT_STREQ(got, want) << v;
    }
}

} // namespace
