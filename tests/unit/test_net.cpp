// /proc/net/dev parsing, interface rates and peaks, the NET and NETPACKET
// lines, the two network pads and the error watch over several intervals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "screen/screen.h"
#include "stats/disk/strip.h"
#include "stats/net/net.h"
#include "test_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

std::string fixture(const std::string &name)
{
    FILE *f = fopen((fixtures + "/" + name).c_str(), "r");
    std::string s;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    if (f)
        fclose(f);
    return s;
}

const char *heading =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

int parse(const std::string &text, net_stat *recs, int max = NET_MAX)
{
    return parse_net_dev(text.data(), text.size(), recs, max, stderr);
}

// One interface with the given receive and transmit bytes and packets.
net_stat iface(const char *name, uint64_t ib, uint64_t ip, uint64_t ob, uint64_t op)
{
    net_stat s{};
    snprintf(s.if_name, sizeof s.if_name, "%s", name);
    s.if_ibytes = ib;
    s.if_ipackets = ip;
    s.if_obytes = ob;
    s.if_opackets = op;
    return s;
}

TEST(net_parse, line_layouts_give_the_same_record)
{
    struct {
        const char *line;
        int conversions;
        const char *name;
        uint64_t ibytes, obytes;
        unsigned long ocarrier;
    } cases[] = {
        // current kernels: blanks before the name and after the colon
        {"  eth0: 21883761     801    1    2    3     4          0         5    84586     831"
         "    6    7    8     9      10          0",
         16, "eth0", 21883761, 84586, 10},
        // older kernels: the count runs into the colon
        {"  eth0:21883761     801    1    2    3     4          0         5    84586     831"
         "    6    7    8     9      10          0",
         16, "eth0", 21883761, 84586, 10},
        {"eth0:21883761 801 1 2 3 4 0 5 84586 831 6 7 8 9 10 0", 16, "eth0", 21883761, 84586, 10},
        // an alias with two colons: the text before the first, numbers one column on
        {"eth1:1:     512       4    0    0    0     0          0         0      256       2"
         "    0    0    0     0       0          0",
         16, "eth1", 1, 0, 0},
        // a short line keeps what it gave
        {"  ppp0: 100 2 0", 4, "ppp0", 100, 0, 0},
        {"", -1, "", 0, 0, 0},
    };
    for (auto &c : cases) {
        std::string line = c.line;
        net_stat rec;
        memset(&rec, 0x55, sizeof rec);   // nothing stale may survive
        EXPECT_EQ(parse_net_line(line.data(), &rec), c.conversions) << c.line;
        EXPECT_STREQ(rec.if_name, c.name) << c.line;
        EXPECT_EQ(rec.if_ibytes, c.ibytes) << c.line;
        EXPECT_EQ(rec.if_obytes, c.obytes) << c.line;
        EXPECT_EQ(rec.if_ocarrier, c.ocarrier) << c.line;
    }

    std::string line = "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
    net_stat r{};
    ASSERT_EQ(parse_net_line(line.data(), &r), 16);
    // Every counter lands in its own field; the compressed and multicast
    // columns and the last (transmit compressed) are not kept.
    EXPECT_EQ(r.if_ibytes, 1u);
    EXPECT_EQ(r.if_ipackets, 2u);
    EXPECT_EQ(r.if_ierrs, 3u);
    EXPECT_EQ(r.if_idrop, 4u);
    EXPECT_EQ(r.if_ififo, 5u);
    EXPECT_EQ(r.if_iframe, 6u);
    EXPECT_EQ(r.if_obytes, 9u);
    EXPECT_EQ(r.if_opackets, 10u);
    EXPECT_EQ(r.if_oerrs, 11u);
    EXPECT_EQ(r.if_odrop, 12u);
    EXPECT_EQ(r.if_ofifo, 13u);
    EXPECT_EQ(r.if_ocolls, 14u);
    EXPECT_EQ(r.if_ocarrier, 15u);
}

// The hand scan must read what the C library reads with the same pattern.
TEST(net_parse, scan_agrees_with_the_library_on_odd_lines)
{
    const char *lines[] = {
        "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
        "eth0:-5 +7 3",
        "eth0: 18446744073709551615 18446744073709551616 99999999999999999999999",
        "eth0: -18446744073709551616 1",
        "eth0: 12abc 4",
        "eth0: - 4",
        "eth0:\t7\t8\n",
        "eth0",
        "  : 5 6",
        "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
        "x 0x10 5",
    };
    for (const char *l : lines) {
        std::string mine = l, theirs = l;
        net_stat a;
        int got = parse_net_line(mine.data(), &a);
        strip_spaces(theirs.data());
        char name[256] = {};
        unsigned long long v[15] = {};
        int want = sscanf(theirs.c_str(),
                          "%255s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                          "%llu %llu %llu",
                          name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                          &v[9], &v[10], &v[11], &v[12], &v[13], &v[14]);
        EXPECT_EQ(got, want) << l;
        EXPECT_STREQ(a.if_name, name) << l;
        EXPECT_EQ(a.if_ibytes, v[0]) << l;
        EXPECT_EQ(a.if_ipackets, v[1]) << l;
        EXPECT_EQ(a.if_ierrs, v[2]) << l;
        EXPECT_EQ(a.if_obytes, v[8]) << l;
        EXPECT_EQ(a.if_ocarrier, v[14]) << l;
    }
}

TEST(net_parse, whole_files_of_both_layouts)
{
    net_stat recs[NET_MAX];
    ASSERT_EQ(parse(fixture("netdev/current"), recs), 4);
    EXPECT_STREQ(recs[0].if_name, "lo");
    EXPECT_STREQ(recs[3].if_name, "a");
    EXPECT_EQ(recs[1].if_ierrs, 1u);
    EXPECT_EQ(recs[1].if_ocolls, 9u);

    testing::internal::CaptureStderr();
    ASSERT_EQ(parse(fixture("netdev/old"), recs), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(recs[1].if_ibytes, 4294966296u);
    EXPECT_EQ(recs[1].if_obytes, 123456789u);
    EXPECT_STREQ(recs[2].if_name, "eth1");
}

TEST(net_parse, headings_only_short_files_and_bad_lines)
{
    net_stat recs[NET_MAX];
    EXPECT_EQ(parse("", recs), 0);
    EXPECT_EQ(parse("Inter-|\n", recs), 0);
    EXPECT_EQ(parse(heading, recs), 0);
    // A last line without its line feed still counts.
    EXPECT_EQ(parse(std::string(heading) + "lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", recs), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(std::string(heading) + "  sit0: 5 6\n", recs), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sscanf wanted 16 returned = 3 line=sit0 5 6\n");

    // A name longer than its field is cut, never written past it.
    std::string long_name(300, 'n');
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(std::string(heading) + long_name + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n",
                    recs),
              1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(strlen(recs[0].if_name), 135u);
    EXPECT_EQ(recs[0].if_ocarrier, 15u);
}

TEST(net_parse, only_the_first_32_interfaces)
{
    std::string text = heading;
    for (int i = 0; i < 33; i++)
        text += "  veth" + std::to_string(i) + ": " + std::to_string(i) +
                " 1 0 0 0 0 0 0 2 3 0 0 0 0 0 0\n";
    net_stat recs[NET_MAX + 1];
    recs[NET_MAX] = iface("guard", 7, 7, 7, 7);
    EXPECT_EQ(parse(text, recs), 32);
    EXPECT_STREQ(recs[31].if_name, "veth31");
    EXPECT_STREQ(recs[NET_MAX].if_name, "guard");
}

TEST(net_rates, rates_sizes_and_counters_going_down)
{
    struct {
        net_stat before, now;
        double secs;
        float ikb, okb, ipk, opk, isize, osize;
    } cases[] = {
        {iface("e", 0, 0, 0, 0), iface("e", 20480, 10, 4096, 4), 2.0, 10.0f, 2.0f, 5.0f, 2.0f,
         2048.0f, 1024.0f},
        // bytes without packets: no packet size
        {iface("e", 0, 0, 0, 0), iface("e", 2048, 0, 0, 0), 1.0, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f,
         0.0f},
        // receive bytes wrapped: no receive rate, no receive size; transmit unaffected
        {iface("e", 4294967000u, 100, 0, 0), iface("e", 200, 110, 1024, 1), 1.0, 0.0f, 1.0f,
         10.0f, 1.0f, 0.0f, 1024.0f},
        // receive packets went down: bytes still count, the size does not
        {iface("e", 0, 100, 0, 0), iface("e", 1024, 50, 0, 0), 1.0, 1.0f, 0.0f, 0.0f, 0.0f,
         0.0f, 0.0f},
        // no time measured: no rate
        {iface("e", 0, 0, 0, 0), iface("e", 1024, 1, 0, 0), 0.0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
         0.0f},
    };
    for (auto &c : cases) {
        net_rates r = net_rate(c.now, c.before, c.secs);
        EXPECT_EQ(r.ikb, c.ikb);
        EXPECT_EQ(r.okb, c.okb);
        EXPECT_EQ(r.ipk, c.ipk);
        EXPECT_EQ(r.opk, c.opk);
        EXPECT_EQ(r.isize, c.isize);
        EXPECT_EQ(r.osize, c.osize);
    }
}

struct net_lines : ::testing::Test {
    memfile out;
    void SetUp() override
    {
        show_rrd = 0;
        snprintf(run_name, sizeof run_name, "%s", "box");
    }
    void TearDown() override { show_rrd = 0; }
};

TEST_F(net_lines, header_lines_pad_short_names)
{
    net_stat recs[2] = {iface("a", 0, 0, 0, 0), iface("eth0", 0, 0, 0, 0)};
    net_header_lines(out.f, recs, 2);
    EXPECT_EQ(out.text(), "NET,Network I/O box,a -read-KB/s,eth0-read-KB/s,a -write-KB/s,"
                          "eth0-write-KB/s,\n"
                          "NETPACKET,Network Packets box,a -read/s,eth0-read/s,a -write/s,"
                          "eth0-write/s,\n");
}

TEST_F(net_lines, data_lines_and_their_rrd_form)
{
    net_stat before[2] = {iface("lo", 0, 0, 0, 0), iface("eth0", 5000, 50, 0, 0)};
    net_stat now[2] = {iface("lo", 1024, 2, 512, 1), iface("eth0", 10, 60, 3072, 3)};
    net_data_lines(out.f, "T0007", now, before, 2, 1.0);
    EXPECT_EQ(out.text(), "NET,T0007,1.0,0.0,0.5,3.0,\nNETPACKET,T0007,2.0,10.0,1.0,3.0,\n");

    memfile rrd;
    show_rrd = 1;
    net_data_lines(rrd.f, "1700000000", now, before, 2, 1.0);
    EXPECT_EQ(rrd.text(), "rrdtool update net.rrd 1700000000:1.0:0.0:0.5:3.0\n"
                          "rrdtool update netpacket.rrd 1700000000:2.0:10.0:1.0:3.0\n");

    memfile none;
    show_rrd = 0;
    net_data_lines(none.f, "T0001", now, before, 0, 1.0);
    EXPECT_EQ(none.text(), "NET,T0001,\nNETPACKET,T0001,\n");
}

// The loop's steps around the network section, on a fixture tree whose
// /proc/net/dev a test rewrites between intervals.
struct net_run : ::testing::Test {
    temp_tree tree;
    curses_screen screen{60, 132};
    memfile out;
    void SetUp() override
    {
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        proc_init();
        proc_net_reset();
        cursed = 1;
        show_rrd = 0;
        show_neterror = 0;
        padnet = newpad(256, 150);
        padneterr = newpad(256, 150);
        fp = out.f;
        elapsed = 1.0;
        x = 1;
        loop = 1;
    }
    void TearDown() override
    {
        delwin(padnet);
        delwin(padneterr);
        padnet = padneterr = nullptr;
        proc_net_reset();
        unsetenv("KELP_ROOT");
        proc_init();
        cursed = 1;
        show_net = 0;
        show_neterror = 0;
        fp = nullptr;
    }
    void dev(const std::string &lines) { tree.write("proc/net/dev", heading + lines); }
    std::string row(WINDOW *pad, int r)
    {
        std::string s = row_text(pad, r, 150);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // One interval: the sections as the loop runs them; true when the error pad was drawn.
    bool interval()
    {
        werase(padnet);
        werase(padneterr);
        x = 1;
        if (show_net)
            section_net();
        net_error_watch();
        switcher();
        loop++;
        return row(padneterr, 0).find("Network Error Counters") != std::string::npos;
    }
};

std::string errs(unsigned long ierrs, unsigned long colls)
{
    return "  eth0: 1000 10 " + std::to_string(ierrs) + " 0 0 0 0 0 2000 20 0 0 0 " +
           std::to_string(colls) + " 0 0\n";
}

TEST_F(net_run, error_pad_stays_three_intervals_after_new_errors_even_with_the_section_off)
{
    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" + errs(0, 0));
    net_first_sample();
    switcher();
    show_net = 1;

    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" + errs(4, 0));
    EXPECT_TRUE(interval());    // errors counted: shown
    EXPECT_EQ(row(padneterr, 3), "    eth0       4       0       0       0       0       0       "
                                 "0       0       0");
    show_net = 0;               // off: nothing collected, the count goes on
    EXPECT_TRUE(interval());    // second
    EXPECT_TRUE(interval());    // third
    // The records left in the two snapshots differ, but they are not new counts.
    EXPECT_FALSE(interval());
    EXPECT_FALSE(interval());

    show_net = 1;
    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" + errs(4, 1));   // a collision
    EXPECT_TRUE(interval());
    EXPECT_TRUE(interval());
    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" + errs(5, 1));   // restarts the count
    EXPECT_TRUE(interval());
    EXPECT_TRUE(interval());
    EXPECT_TRUE(interval());
    EXPECT_FALSE(interval());
}

TEST_F(net_run, pad_rows_peaks_and_counters_going_down)
{
    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n  eth0: 10240 10 0 0 0 0 0 0 2048 2 0 0 0 0 0 0\n");
    net_first_sample();
    switcher();
    show_net = 1;

    dev("    lo: 1024 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n"
        "  eth0: 30720 30 0 0 0 0 0 0 6144 6 0 0 0 0 0 0\n");
    elapsed = 2.0;
    interval();
    EXPECT_EQ(row(padnet, 1),
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    EXPECT_EQ(row(padnet, 2), "      lo     0.5     0.5       0.5      0.5  1024.0 1024.0        0.5     0.5");
    EXPECT_EQ(row(padnet, 3), "    eth0    10.0     2.0      10.0      2.0  1024.0 1024.0       10.0     2.0");
    EXPECT_EQ(x, 1 + 4);

    // eth0 restarted from zero: no rates, and the peak stays.
    dev("    lo: 1024 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n  eth0: 100 1 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n");
    elapsed = 1.0;
    interval();
    EXPECT_EQ(row(padnet, 3), "    eth0     0.0     0.0       0.0      0.0     0.0    0.0       10.0     2.0");

    net_peaks_reset();   // key 0
    EXPECT_EQ(net_read_peak[1], 0.0);
    EXPECT_EQ(net_write_peak[0], 0.0);
}

TEST_F(net_run, a_file_that_cannot_be_read_repeats_the_last_values)
{
    reread = 1;
    dev("  eth0: 1024 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    net_first_sample();
    switcher();
    show_net = 1;
    cursed = 0;
    dev("  eth0: 3072 3 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();
    unlink((tree.root + "/proc/net/dev").c_str());
    interval();
    EXPECT_STREQ(errorstr, "failed to open - /proc/net/dev");
    EXPECT_EQ(networks, 1);
    dev("  eth0: 5120 5 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();
    reread = 0;
    EXPECT_EQ(out.text(), "NET,T0001,2.0,0.0,\nNETPACKET,T0001,2.0,0.0,\n"
                          "NET,T0002,0.0,0.0,\nNETPACKET,T0002,0.0,0.0,\n"
                          "NET,T0003,2.0,0.0,\nNETPACKET,T0003,2.0,0.0,\n");
}

} // namespace

namespace {

TEST(net_handle, another_tree_is_read_once_chosen)
{
    temp_tree a, b;
    a.write("proc/net/dev", std::string(heading) + "  eth0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    b.write("proc/net/dev", std::string(heading) + "  wlan0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                                                   "  wlan1: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    reread = 0;
    setenv("KELP_ROOT", a.root.c_str(), 1);
    proc_init();
    proc_net();
    EXPECT_EQ(networks, 1);
    setenv("KELP_ROOT", b.root.c_str(), 1);
    proc_init();
    proc_net();
    EXPECT_EQ(networks, 2);
    EXPECT_STREQ(p->ifnets[1].if_name, "wlan1");
    proc_net_reset();
    unsetenv("KELP_ROOT");
    proc_init();
}

} // namespace
