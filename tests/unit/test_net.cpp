// /proc/net/dev parsing, interface rates and peaks, the NET and NETPACKET
// lines, the two network pads and the error watch over several intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
              "sscanf wanted 16 returned = 3 line=sit0 5 6\n\n");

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

// Places one snapshot's interfaces in a table of the test's own.
item_places place(item_table &t, const std::vector<net_stat> &recs)
{
    item_places pl;
    item_places_begin(pl, t);
    for (int i = 0; i < (int)recs.size(); i++)
        item_place(t, pl, i, recs[(size_t)i].if_name);
    return pl;
}

TEST(net_columns, interfaces_matched_by_name_not_position)
{
    item_table t;
    std::vector<net_stat> before = {iface("lo", 0, 0, 0, 0), iface("eth0", 0, 0, 0, 0),
                                    iface("eth1", 0, 0, 0, 0)};
    item_places pb = place(t, before);
    // eth1 gone, veth9 new and listed first, eth0 moved up.
    std::vector<net_stat> now = {iface("veth9", 99999, 9, 0, 0), iface("lo", 1024, 1, 0, 0),
                                 iface("eth0", 4096, 4, 2048, 2)};
    item_places pn = place(t, now);
    net_column cols[4];
    net_columns(cols, 4, now.data(), pn, before.data(), pb, true, 2.0);
    EXPECT_EQ(cols[0].state, RATE_GIVEN);   // lo
    EXPECT_EQ(cols[0].r.ikb, 0.5f);
    EXPECT_EQ(cols[1].state, RATE_GIVEN);   // eth0
    EXPECT_EQ(cols[1].r.ikb, 2.0f);
    EXPECT_EQ(cols[1].r.okb, 1.0f);
    EXPECT_EQ(cols[2].state, RATE_ABSENT);   // eth1
    EXPECT_EQ(cols[3].state, RATE_NONE);     // veth9: no rate in its first interval
    EXPECT_EQ(cols[3].r.ikb, 0.0f);

    // Without an earlier reading (the section's first pass) every rate is zero.
    net_columns(cols, 4, now.data(), pn, before.data(), item_places{}, false, 0.0);
    for (int c : {0, 1, 3}) {
        EXPECT_EQ(cols[c].state, RATE_GIVEN) << c;
        EXPECT_EQ(cols[c].r.ikb, 0.0f) << c;
    }

    // Errors compared by interface: eth0's count moved, eth1's is not there.
    now[2].if_ierrs = 3;
    before[2].if_ierrs = 50;
    EXPECT_EQ(net_error_change(now.data(), pn, before.data(), pb), 3);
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

TEST_F(net_lines, header_lines_start_up_interfaces_first_then_pairs)
{
    net_header_lines(out.f, {"a", "eth0"}, 2, 2);
    EXPECT_EQ(out.text(), "NET,Network I/O box,a -read-KB/s,eth0-read-KB/s,a -write-KB/s,"
                          "eth0-write-KB/s,\n"
                          "NETPACKET,Network Packets box,a -read/s,eth0-read/s,a -write/s,"
                          "eth0-write/s,\n");
    // Interfaces first seen later: a read and a write each; names are data.
    memfile grown;
    net_header_lines(grown.f, {"a", "eth0", "=x,y", "b"}, 2, 4);
    EXPECT_EQ(grown.text(),
              "NET,Network I/O box,a -read-KB/s,eth0-read-KB/s,a -write-KB/s,eth0-write-KB/s,"
              "_x_y-read-KB/s,_x_y-write-KB/s,b -read-KB/s,b -write-KB/s,\n"
              "NETPACKET,Network Packets box,a -read/s,eth0-read/s,a -write/s,eth0-write/s,"
              "_x_y-read/s,_x_y-write/s,b -read/s,b -write/s,\n");
}

TEST_F(net_lines, data_lines_with_absent_and_new_interfaces_and_their_rrd_form)
{
    net_column cols[4] = {};
    cols[0] = {RATE_GIVEN, {1.0f, 0.5f, 2.0f, 1.0f, 0.0f, 0.0f}};
    cols[1] = {RATE_ABSENT, {}};
    cols[2] = {RATE_NONE, {}};
    cols[3] = {RATE_GIVEN, {3.0f, 4.0f, 5.0f, 6.0f, 0.0f, 0.0f}};
    net_data_lines(out.f, "T0007", cols, 2, 4);
    EXPECT_EQ(out.text(), "NET,T0007,1.0,,0.5,,0.0,0.0,3.0,4.0,\n"
                          "NETPACKET,T0007,2.0,,1.0,,0.0,0.0,5.0,6.0,\n");

    // rrd lines never gain columns: only the start-up interfaces, absent and
    // new-again ones unknown.
    memfile rrd;
    show_rrd = 1;
    cols[1].state = RATE_NONE;
    net_data_lines(rrd.f, "1700000000", cols, 2, 2);
    EXPECT_EQ(rrd.text(), "rrdtool update net.rrd 1700000000:1.0:U:0.5:U\n"
                          "rrdtool update netpacket.rrd 1700000000:2.0:U:1.0:U\n");

    memfile none;
    show_rrd = 0;
    net_data_lines(none.f, "T0001", cols, 0, 0);
    EXPECT_EQ(none.text(), "NET,T0001,\nNETPACKET,T0001,\n");
}

// The loop's steps around the network section, on a fixture tree whose
// /proc/net/dev a test rewrites between intervals, with reading times the
// test sets (a second an interval unless told otherwise).
struct net_run : ::testing::Test {
    temp_tree tree;
    curses_screen screen{60, 132};
    memfile out;
    double clock = 1000.0;
    void SetUp() override
    {
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        proc_init();
        proc_net_reset();
        cursed = 1;
        show_rrd = 0;
        show_net = 0;
        show_neterror = 0;
        padnet = newpad(256, 150);
        padneterr = newpad(256, 150);
        fp = out.f;
        snprintf(run_name, sizeof run_name, "%s", "box");
        for (auto &d : database)
            d.read[SEC_NET] = reading{};
        elapsed = 1.0;
        x = 1;
        loop = 0;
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
        reread = 0;
        fp = nullptr;
    }
    void dev(const std::string &lines) { tree.write("proc/net/dev", heading + lines); }
    std::string row(WINDOW *pad, int r)
    {
        std::string s = row_text(pad, r, 150);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    void stamp()
    {
        if (p->read[SEC_NET].loop == loop)   // taken, not repeated
            p->read[SEC_NET].time = clock;
    }
    // The start-up sample, with its header lines in data-collect mode.
    void start()
    {
        net_first_sample();
        stamp();
        if (!cursed)
            net_headers(fp);
        switcher();
        loop = 1;
    }
    // One interval: the sections as the loop runs them; true when the error pad was drawn.
    bool interval(double secs = 1.0)
    {
        werase(padneterr);
        x = 1;
        clock += secs;
        if (show_net) {
            proc_net();
            stamp();
            net_report();
        }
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

const std::string idle_lo = "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

TEST_F(net_run, error_pad_stays_three_intervals_after_new_errors_even_with_the_section_off)
{
    dev(idle_lo + errs(0, 0));
    start();
    show_net = 1;

    dev(idle_lo + errs(4, 0));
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
    dev(idle_lo + errs(4, 1));   // a collision
    EXPECT_TRUE(interval());
    EXPECT_TRUE(interval());
    dev(idle_lo + errs(5, 1));   // restarts the count
    EXPECT_TRUE(interval());
    EXPECT_TRUE(interval());
    EXPECT_TRUE(interval());
    EXPECT_FALSE(interval());

    // Errors are compared by interface: one listed ahead of eth0 with its own
    // count is new, not a change of eth0's.
    dev("  ppp0: 1 1 70 0 0 0 0 0 1 1 0 0 0 0 0 0\n" + idle_lo + errs(5, 1));
    EXPECT_FALSE(interval());
    EXPECT_EQ(row(padneterr, 0), "");
}

TEST_F(net_run, pad_rows_follow_names_with_their_own_peaks)
{
    dev(idle_lo + "  eth0: 10240 10 0 0 0 0 0 0 2048 2 0 0 0 0 0 0\n");
    start();
    show_net = 1;

    dev("    lo: 1024 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n"
        "  eth0: 30720 30 0 0 0 0 0 0 6144 6 0 0 0 0 0 0\n");
    interval(2.0);
    EXPECT_EQ(row(padnet, 1),
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    EXPECT_EQ(row(padnet, 2), "      lo     0.5     0.5       0.5      0.5  1024.0 1024.0        0.5     0.5");
    EXPECT_EQ(row(padnet, 3), "    eth0    10.0     2.0      10.0      2.0  1024.0 1024.0       10.0     2.0");
    EXPECT_EQ(x, 1 + 4);

    // eth0 restarted from zero: no rates, and the peak stays.
    dev("    lo: 1024 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n  eth0: 100 1 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(row(padnet, 3), "    eth0     0.0     0.0       0.0      0.0     0.0    0.0       10.0     2.0");

    // lo goes, wlan0 comes ahead of eth0: each row keeps its own name's peak,
    // the new one starts without a rate, and no row is left below.
    dev("  wlan0: 999999 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth0: 1124 2 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(row(padnet, 2), "   wlan0     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0");
    EXPECT_EQ(row(padnet, 3), "    eth0     1.0     0.0       1.0      0.0  1024.0    0.0       10.0     2.0");
    EXPECT_EQ(x, 1 + 4);
    dev("  eth0: 1124 2 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(row(padnet, 2), "    eth0     0.0     0.0       0.0      0.0     0.0    0.0       10.0     2.0");
    EXPECT_EQ(row(padnet, 3), "");
    // lo is back: its first interval has no rate, its peak is still its own.
    dev("    lo: 9999999 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n  eth0: 1124 2 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(row(padnet, 2), "      lo     0.0     0.0       0.0      0.0     0.0    0.0        0.5     0.5");

    net_peaks_reset();   // key 0
    EXPECT_EQ(net_read_peak[1], 0.0);
    EXPECT_EQ(net_write_peak[0], 0.0);
}

TEST_F(net_run, a_row_is_cleared_to_its_end_before_it_is_drawn)
{
    dev("  eth0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    start();
    show_net = 1;
    // A rate too wide for its column pushes the rest of the row right.
    dev("  eth0: 11006318592 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    interval();
    net_peaks_reset();
    dev("  eth0: 11006318592 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(row(padnet, 2), "    eth0     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0");
}

TEST_F(net_run, switched_off_and_on_the_first_rates_are_averages_over_the_gap)
{
    dev("  eth0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    start();
    show_net = 1;
    interval();
    show_net = 0;
    dev("  eth0: 10485760 2000 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");   // 10 MB while off
    for (int i = 0; i < 4; i++)
        interval();
    show_net = 1;
    interval();   // 5 s since the last reading
    EXPECT_EQ(row(padnet, 2), "    eth0  2048.0     0.0     400.0      0.0  5242.9    0.0     2048.0     0.0");
    interval();
    EXPECT_EQ(row(padnet, 2), "    eth0     0.0     0.0       0.0      0.0     0.0    0.0     2048.0     0.0");
    // Off for three intervals: the latest reading is in the buffer the next
    // one fills, and is still the one compared with.
    show_net = 0;
    dev("  eth0: 12582912 2000 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");   // 2 MB more
    for (int i = 0; i < 3; i++)
        interval();
    show_net = 1;
    interval(4.0);   // 7 s since the last reading
    EXPECT_EQ(row(padnet, 2), "    eth0   292.6     0.0       0.0      0.0     0.0    0.0     2048.0     0.0");
}

TEST_F(net_run, recording_an_interface_removed_and_another_added)
{
    cursed = 0;
    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth0: 1024 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth1: 2048 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    start();
    show_net = 1;
    dev("    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth0: 2048 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth1: 4096 4 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();
    // eth0 removed; veth0 added ahead of the others.
    dev("  veth0: 8192 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth1: 6144 6 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();
    dev("  veth0: 9216 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth1: 6144 6 0 0 0 0 0 0 2048 2 0 0 0 0 0 0\n");
    interval();
    // eth0 back: no rate in its first interval.
    dev("  veth0: 9216 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "  eth1: 6144 6 0 0 0 0 0 0 2048 2 0 0 0 0 0 0\n"
        "  eth0: 99999 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(out.text(),
              "NET,Network I/O box,lo-read-KB/s,eth0-read-KB/s,eth1-read-KB/s,lo-write-KB/s,"
              "eth0-write-KB/s,eth1-write-KB/s,\n"
              "NETPACKET,Network Packets box,lo-read/s,eth0-read/s,eth1-read/s,lo-write/s,"
              "eth0-write/s,eth1-write/s,\n"
              "NET,T0001,0.0,1.0,2.0,0.0,0.0,1.0,\n"
              "NETPACKET,T0001,0.0,1.0,2.0,0.0,0.0,1.0,\n"
              "NET,Network I/O box,lo-read-KB/s,eth0-read-KB/s,eth1-read-KB/s,lo-write-KB/s,"
              "eth0-write-KB/s,eth1-write-KB/s,veth0-read-KB/s,veth0-write-KB/s,\n"
              "NETPACKET,Network Packets box,lo-read/s,eth0-read/s,eth1-read/s,lo-write/s,"
              "eth0-write/s,eth1-write/s,veth0-read/s,veth0-write/s,\n"
              "NET,T0002,0.0,,2.0,0.0,,0.0,0.0,0.0,\n"
              "NETPACKET,T0002,0.0,,2.0,0.0,,0.0,0.0,0.0,\n"
              "NET,T0003,0.0,,0.0,0.0,,1.0,1.0,0.0,\n"
              "NETPACKET,T0003,0.0,,0.0,0.0,,1.0,1.0,0.0,\n"
              "NET,T0004,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,\n"
              "NETPACKET,T0004,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,\n");
}

TEST_F(net_run, rrd_lines_keep_the_start_up_columns)
{
    cursed = 0;
    show_rrd = 1;
    timer = 1700000000;
    dev("  eth0: 1024 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n  eth1: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    start();
    show_net = 1;
    dev("  new0: 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n  eth1: 1024 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    interval();
    show_rrd = 0;
    std::string text = out.text();
    EXPECT_EQ(text.substr(text.find("rrdtool")),
              "rrdtool update net.rrd 1700000000:U:1.0:U:0.0\n"
              "rrdtool update netpacket.rrd 1700000000:U:1.0:U:0.0\n");
}

TEST_F(net_run, an_unreadable_file_repeats_the_last_values_then_the_true_rate)
{
    reread = 1;
    cursed = 0;
    dev("  eth0: 1024 1 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    start();
    show_net = 1;
    dev("  eth0: 3072 3 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();
    unlink((tree.root + "/proc/net/dev").c_str());
    interval();
    EXPECT_STREQ(errorstr, "failed to open - /proc/net/dev");
    EXPECT_EQ(networks, 1);
    dev("  eth0: 7168 7 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();   // 4 KB over the 2 s since the last good reading
    tree.write("proc/net/dev", "");   // read, but nothing in it
    interval();
    dev("  eth0: 8192 8 0 0 0 0 0 0 1024 1 0 0 0 0 0 0\n");
    interval();
    std::string text = out.text();
    EXPECT_EQ(text.substr(text.find("NET,T")), "NET,T0001,2.0,0.0,\nNETPACKET,T0001,2.0,0.0,\n"
                                               "NET,T0002,0.0,0.0,\nNETPACKET,T0002,0.0,0.0,\n"
                                               "NET,T0003,2.0,0.0,\nNETPACKET,T0003,2.0,0.0,\n"
                                               "NET,T0004,0.0,0.0,\nNETPACKET,T0004,0.0,0.0,\n"
                                               "NET,T0005,0.5,0.0,\nNETPACKET,T0005,0.5,0.0,\n");
}

TEST_F(net_run, past_32_interfaces_a_new_one_is_left_out_and_known_ones_are_kept)
{
    cursed = 0;
    std::string text;
    for (int i = 0; i < 33; i++)
        text += "  v" + std::to_string(i) + ": 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    dev(text);
    start();
    EXPECT_EQ(networks, 32);
    show_net = 1;
    // v0 goes and v32 stands first: it still has no column; v31, now below
    // it in the file, keeps its values.
    std::string body;
    for (int i = 1; i < 31; i++)
        body += "  v" + std::to_string(i) + ": 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    dev("  v32: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" + body +
        "  v31: 1024 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    interval();
    EXPECT_EQ(networks, 31);
    EXPECT_EQ(item_count(net_items), 32);
    std::string line = out.text().substr(out.text().find("NET,T0001,"));
    line = line.substr(0, line.find('\n'));
    // v0 empty, v31 (the last read column) 1.0; 32 reads and 32 writes.
    EXPECT_EQ(line.substr(0, 14), "NET,T0001,,0.0");
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 2 + 64);
    EXPECT_NE(line.find(",1.0,,"), std::string::npos) << line;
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
