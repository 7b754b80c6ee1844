// DISK* header and data lines: values, splitting per group of disks, rrd forms.
#include <algorithm>

#include "disk_test_util.h"

namespace {

using disk_lines = disk_settings;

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

std::string tag_of(const std::string &line)
{
    return line.substr(0, line.find(','));
}

int fields(const std::string &line)
{
    return (int)std::count(line.begin(), line.end(), ',') + 1;
}

TEST_F(disk_lines, two_disks_every_kind_and_value)
{
    extended_disk = 1;
    std::vector<dsk_stat> before = {make_disk({"sda", 100, 1000, 2000, 10, 20}),
                                    make_disk({"sdb", 0, 0, 0, 0, 0})};
    std::vector<dsk_stat> now = {make_disk({"sda", 600, 3000, 2500, 30, 40}),
                                 make_disk({"sdb", 0, 0, 0, 0, 0})};
    disk_header_lines(out.f, now.data(), 2);
    EXPECT_EQ(out.text(), "DISKBUSY,Disk %Busy box1,sda,sdb\n"
                          "DISKREAD,Disk Read KB/s box1,sda,sdb\n"
                          "DISKWRITE,Disk Write KB/s box1,sda,sdb\n"
                          "DISKXFER,Disk transfers per second box1,sda,sdb\n"
                          "DISKBSIZE,Disk Block Size box1,sda,sdb\n"
                          "DISKREADS,Disk Rd/s box1,sda,sdb\n"
                          "DISKWRITES,Disk Wrt/s box1,sda,sdb\n");
    memfile data;
    disk_record_lines(data.f, now.data(), before.data(), 2, 10.0, "T0002");
    // sda: 500 hundredths busy, 2000 KB read and 500 written over 40 transfers.
    EXPECT_EQ(data.text(), "DISKBUSY,T0002,50.0,0.0\n"
                           "DISKREAD,T0002,200.0,0.0\n"
                           "DISKWRITE,T0002,50.0,0.0\n"
                           "DISKXFER,T0002,4.0,0.0\n"
                           "DISKBSIZE,T0002,62.5,0.0\n"
                           "DISKREADS,T0002,2.0,0.0\n"
                           "DISKWRITES,T0002,2.0,0.0\n");
}

TEST_F(disk_lines, extended_kinds_only_from_diskstats)
{
    extended_disk = 1;
    disk_mode = 3;
    auto t = named_disks(2);
    disk_header_lines(out.f, t.data(), 2);
    disk_record_lines(out.f, t.data(), t.data(), 2, 1.0, "T0001");
    std::string text = out.text();
    EXPECT_EQ(text.find("DISKREADS"), std::string::npos);
    EXPECT_EQ(text.find("DISKWRITES"), std::string::npos);
    EXPECT_NE(text.find("DISKBSIZE,T0001"), std::string::npos);
}

TEST_F(disk_lines, busy_at_and_past_the_interval)
{
    const struct {
        uint64_t change;
        const char *csv, *rrd;
    } cases[] = {
        {1000, ",100.0", ":100.0"},
        {1010, ",101.00", ":U"},
        {5, ",0.5", ":0.5"},
    };
    for (const auto &c : cases) {
        std::vector<dsk_stat> before = {make_disk({"sda", 7, 0, 0, 0, 0})};
        std::vector<dsk_stat> now = {make_disk({"sda", 7 + c.change, 0, 0, 0, 0})};
        for (int rrd = 0; rrd < 2; rrd++) {
            show_rrd = rrd;
            memfile m;
            disk_record_lines(m.f, now.data(), before.data(), 1, 10.0, rrd ? "1700000000" : "T0001");
            std::string first = lines_of(m.text())[0];
            std::string want = rrd ? std::string("rrdtool update diskbusy.rrd 1700000000") + c.rrd
                                   : std::string("DISKBUSY,T0001") + c.csv;
            EXPECT_EQ(first, want) << c.change;
        }
    }
}

TEST_F(disk_lines, counters_that_go_backwards_give_zero)
{
    std::vector<dsk_stat> before = {make_disk({"sda", 900, 900, 900, 900, 900})};
    std::vector<dsk_stat> now = {make_disk({"sda", 100, 100, 100, 100, 100})};
    disk_record_lines(out.f, now.data(), before.data(), 1, 2.0, "T0003");
    for (const auto &l : lines_of(out.text()))
        EXPECT_EQ(l.substr(l.rfind(',')), ",0.0") << l;
}

TEST_F(disk_lines, no_time_between_snapshots_gives_no_rates)
{
    std::vector<dsk_stat> before = {make_disk({"sda", 0, 0, 0, 0, 0})};
    std::vector<dsk_stat> now = {make_disk({"sda", 50, 64, 64, 4, 4})};
    disk_record_lines(out.f, now.data(), before.data(), 1, 0.0, "T0004");
    EXPECT_EQ(out.text(), "DISKBUSY,T0004,0.0\n"
                          "DISKREAD,T0004,0.0\n"
                          "DISKWRITE,T0004,0.0\n"
                          "DISKXFER,T0004,0.0\n"
                          "DISKBSIZE,T0004,16.0\n");
}

TEST_F(disk_lines, rrd_forms_and_the_kinds_without_one)
{
    show_rrd = 1;
    extended_disk = 1;
    disks_per_line = 3;
    auto t = named_disks(4);
    disk_record_lines(out.f, t.data(), t.data(), 4, 1.0, "1700000000");
    EXPECT_EQ(out.text(), "rrdtool update diskbusy.rrd 1700000000:0.0:0.0:0.0\n"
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
                          "DISKWRITES1,1700000000,0.0\n");
}

TEST_F(disk_lines, no_disks_a_line_feed_each)
{
    disk_header_lines(out.f, nullptr, 0);
    EXPECT_EQ(out.text(), "");
    memfile data;
    disk_record_lines(data.f, nullptr, nullptr, 0, 1.0, "T0001");
    EXPECT_EQ(data.text(), "\n");
}

TEST_F(disk_lines, one_line_per_kind_up_to_150_disks)
{
    for (int n : {150, 151}) {
        auto t = named_disks(n);
        memfile head, data;
        disk_header_lines(head.f, t.data(), n);
        disk_record_lines(data.f, t.data(), t.data(), n, 1.0, "T0001");
        auto h = lines_of(head.text());
        auto d = lines_of(data.text());
        std::vector<std::string> tags;
        for (const char *kind : {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER", "DISKBSIZE"}) {
            tags.push_back(kind);
            if (n > 150)
                tags.push_back(std::string(kind) + "1");
        }
        ASSERT_EQ(h.size(), tags.size()) << n;
        ASSERT_EQ(d.size(), tags.size()) << n;
        for (size_t i = 0; i < tags.size(); i++) {
            EXPECT_EQ(tag_of(h[i]), tags[i]);
            EXPECT_EQ(tag_of(d[i]), tags[i]);
            bool second = tags[i].back() == '1';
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
    auto t = named_disks(60);
    disk_header_lines(out.f, t.data(), 60);
    std::vector<std::string> busy;
    for (const auto &l : lines_of(out.text()))
        if (l.rfind("DISKBUSY", 0) == 0)
            busy.push_back(l);
    ASSERT_EQ(busy.size(), 20u);
    EXPECT_EQ(busy[0], "DISKBUSY,Disk %Busy box1,sd0,sd1,sd2");
    for (int g = 1; g <= 15; g++)
        EXPECT_EQ(tag_of(busy[(size_t)g]), "DISKBUSY" + std::to_string(g));
    for (int g = 16; g < 20; g++) {
        EXPECT_EQ(tag_of(busy[(size_t)g]), "DISKBUSYToo-Many-Disks");
        EXPECT_EQ(fields(busy[(size_t)g]), 5);
    }
    EXPECT_EQ(busy[19], "DISKBUSYToo-Many-Disks,Disk %Busy box1,sd57,sd58,sd59");

    memfile data;
    disk_record_lines(data.f, t.data(), t.data(), 60, 1.0, "T0001");
    auto d = lines_of(data.text());
    ASSERT_EQ(d.size(), 100u);
    EXPECT_EQ(d[15], "DISKBUSY15,T0001,0.0,0.0,0.0");
    EXPECT_EQ(d[16], "DISKBUSYToo-Many-Disks,T0001,0.0,0.0,0.0");
    EXPECT_EQ(d[20], "DISKREAD,T0001,0.0,0.0,0.0");
}

TEST(dskgrp_suffix, by_group_number)
{
    disks_per_line = 150;
    EXPECT_STREQ(dskgrp(0), "");
    EXPECT_STREQ(dskgrp(150), "1");
    EXPECT_STREQ(dskgrp(15 * 150), "15");
    EXPECT_STREQ(dskgrp(16 * 150), "Too-Many-Disks");
}

} // namespace
