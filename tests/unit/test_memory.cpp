// /proc/meminfo: the key search, the MEM, MEMZMS and HUGEPAGES lines, and the
// memory and huge page pads.
#include "lpar_mem_util.h"
#include "screen/screen.h"
#include "stats/memory/memory_screen.h"

namespace {

using mem_test = lpar_mem_fixture;

TEST_F(mem_test, key_search_takes_the_first_line_the_key_begins)
{
    text_lines t("MemTotal:        8126464 kB\n"
                 "Active(anon):    1048576 kB\n"
                 "Active:          3670016 kB\n"
                 "HugePages_Total:      10\n"
                 "Odd:-5 kB\n"
                 "Cached:          3145728 kB\n"
                 "SwapCached:         1024 kB\n");
    struct {
        const char *key;
        long value;
    } cases[] = {
        {"MemTotal", 8126464},
        {"Active", 0},   // "(" ends the skip: Active(anon) came first and reads 0
        {"HugePages_Total", 10},
        {"Odd", -5},     // ":" is skipped; "-" sorts before "9", ends the skip and is the sign
        {"Cached", 3145728},
        {"SwapCached", 1024},
        {"MemFree", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mem_search(t.line.data(), t.count(), c.key), c.value) << c.key;
}

TEST_F(mem_test, one_pass_parse_agrees_with_the_key_search_on_both_fixtures)
{
    for (const char *tree : {"lpar_shared", "lpar_dedicated"}) {
        text_lines t(fixture(std::string(tree) + "/proc/meminfo"));
        mem_stat m;
        mem_parse(t.line.data(), t.count(), &m);
        EXPECT_EQ(m.memtotal, mem_search(t.line.data(), t.count(), "MemTotal")) << tree;
        EXPECT_EQ(m.active, mem_search(t.line.data(), t.count(), "Active")) << tree;
        EXPECT_EQ(m.inactive, mem_search(t.line.data(), t.count(), "Inactive")) << tree;
        EXPECT_EQ(m.writeback, mem_search(t.line.data(), t.count(), "Writeback")) << tree;
        EXPECT_EQ(m.hugesize, 16384) << tree;
    }
    text_lines t(fixture("lpar_shared/proc/meminfo"));
    mem_stat m;
    mem_parse(t.line.data(), t.count(), &m);
    EXPECT_EQ(m.active, 3670016);   // the plain Active line comes first
    EXPECT_EQ(m.inactive, 1572864);
    EXPECT_EQ(m.hightotal, -1);
    EXPECT_EQ(m.memshared, -1);
    EXPECT_EQ(m.hugetotal, 10);
    EXPECT_EQ(m.hugefree, 4);
}

TEST_F(mem_test, mem_lines_with_missing_keys_and_the_bigfree_constant)
{
    put("proc/meminfo", fixture("lpar_shared/proc/meminfo"));
    mem_header(out.f);
    section_memory();
    show_rrd = 1;
    timer = 1700000000;
    section_memory();
    EXPECT_EQ(out.text(),
              "MEM,Memory MB box1,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,"
              "swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive\n"
              "MEM,T0001,7936.0,-0.0,-0.0,4096.0,1984.0,-0.0,-0.0,0.0,-0.0,3072.0,3584.0,-1.0,"
              "200.0,1.0,1536.0\n"
              "rrdtool update mem.rrd 1700000000:7936.0:-0.0:-0.0:4096.0:1984.0:-0.0:-0.0:0.0:-0.0:"
              "3072.0:3584.0:-1.0:200.0:1.0:1536.0\n");
}

TEST_F(mem_test, memzms_header_and_lines_only_with_cmo_and_not_in_rrd_mode)
{
    put("proc/meminfo", fixture("lpar_shared/proc/meminfo"));
    lparcfg_file(fixture("lpar_shared/proc/ppc64/lparcfg"));
    memzms_header(out.f);
    next_interval();
    lparcfg_file(fixture("lpar_shared_next/proc/ppc64/lparcfg"));
    proc_lparcfg();
    section_memory();
    show_rrd = 1;
    section_memory();
    std::string text = out.text();
    EXPECT_EQ(text.rfind("MEMZMS,ZMS box1,Poolid,Weight,Hypervisor-Page-in/s,"
                         "HypervisorTime(seconds),not_available_1,not_available_2,"
                         "not_available_3,Physical-Memory(MB),Page-Size(KB),Pool-Size(MB),"
                         "Loan-Request(KB)\n",
                         0),
              0u)
        << text;
    // 300 page-ins and 1.5 s of page-in time over 2 s.
    EXPECT_NE(text.find("\nMEMZMS,T0002,3,128,150.0,0.750,0,0,0,4096.0,4,16384,1024\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(count_lines(text, "MEMZMS,"), 2);

    memfile m;
    lpar_reset();
    lparcfg_file(fixture("lpar_dedicated/proc/ppc64/lparcfg"));
    memzms_header(m.f);
    fp = m.f;
    show_rrd = 0;
    section_memory();
    EXPECT_EQ(m.text().find("MEMZMS"), std::string::npos);
    fp = out.f;
}

TEST_F(mem_test, hugepages_header_comes_just_before_the_first_line)
{
    put("proc/meminfo", fixture("lpar_dedicated/proc/meminfo"));   // none
    section_large();
    EXPECT_EQ(out.text(), "");
    next_interval();
    put("proc/meminfo", fixture("lpar_shared/proc/meminfo"));
    section_large();
    next_interval();
    show_rrd = 1;   // no rrd form: the epoch time stands in for the tag
    timer = 1700000000;
    section_large();
    EXPECT_EQ(out.text(), "HUGEPAGES,Huge Page Use box1,HugeTotal,HugeFree,HugeSizeMB\n"
                          "HUGEPAGES,T0002,10,4,16.0\n"
                          "HUGEPAGES,1700000000,10,4,16.0\n");
}

TEST_F(mem_test, free_percentages)
{
    struct {
        int64_t free, total;
        double percent;
    } cases[] = {
        {0, 2097152, 0.0},    // swap used up: no division
        {0, 0, 0.0},          // no swap at all
        {-1, -1, 100.0},      // keys missing on both sides
        {1048576, 4194304, 25.0},
        {5, 0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(free_percent(c.free, c.total), c.percent) << c.free << "/" << c.total;
}

struct mem_pad : mem_test {
    curses_screen screen{30, 160};
    WINDOW *pad = nullptr;
    void SetUp() override
    {
        mem_test::SetUp();
        cursed = 1;
        pad = newpad(20, 150);
    }
    void TearDown() override
    {
        delwin(pad);
        mem_test::TearDown();
    }
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 150);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    mem_stat parse(const std::string &tree)
    {
        text_lines t(fixture(tree + "/proc/meminfo"));
        mem_stat m;
        mem_parse(t.line.data(), t.count(), &m);
        return m;
    }
};

TEST_F(mem_pad, memory_rows_without_and_with_high_memory)
{
    lparcfg_info l{};
    draw_mem(pad, parse("lpar_shared"), l, 2.0);
    EXPECT_EQ(row(0).substr(0, 14), " Memory Stats ");
    EXPECT_EQ(row(1), "                RAM     High      Low     Swap");
    EXPECT_EQ(row(2), " Total MB      7936.0     -0.0     -0.0   4096.0");
    EXPECT_EQ(row(3), " Free  MB      1984.0     -0.0     -0.0      0.0");
    EXPECT_EQ(row(4), " Free Percent    25.0%   100.0%   100.0%     0.0%");
    EXPECT_EQ(row(5), "             MB                  MB                  MB");
    EXPECT_EQ(row(6), "                      Cached=  3072.0     Active=  3584.0");
    EXPECT_EQ(row(7), " Buffers=   200.0 Swapcached=     1.0  Inactive =  1536.0");
    EXPECT_EQ(row(8), " Dirty  =     2.0 Writeback =     0.5  Mapped   =   400.0");
    EXPECT_EQ(row(9), " Slab   =   300.0 Commit_AS =  6144.0 PageTables=    20.0");
    EXPECT_EQ(row(10), " ZMS is not active");

    draw_mem(pad, parse("lpar_dedicated"), l, 2.0);
    EXPECT_EQ(row(2), " Total MB      4096.0   3072.0   1024.0   2048.0");
    EXPECT_EQ(row(4), " Free Percent    25.0%    16.7%    50.0%    75.0%");
}

TEST_F(mem_pad, zms_row_with_the_hypervisor_rates)
{
    lparcfg_file(fixture("lpar_shared/proc/ppc64/lparcfg"));
    proc_lparcfg();
    next_interval();
    lparcfg_file(fixture("lpar_shared_next/proc/ppc64/lparcfg"));
    proc_lparcfg();
    draw_mem(pad, parse("lpar_shared"), lparcfg, 2.0);
    EXPECT_EQ(row(10), " ZMS id=3 Weight=128 pmem=4096MB hpi=150.0/s hpit=0.8(sec) Pool=16384MB "
                       "Loan=1024KB");
}

TEST_F(mem_pad, huge_pages_ten_of_16_mb_with_four_free_and_the_peak)
{
    mem_stat m = parse("lpar_shared");
    draw_large(pad, m);
    EXPECT_EQ(row(0).substr(0, 25), " Large (Huge) Page Stats ");
    EXPECT_EQ(row(1), " Total Pages=     10   100.0%   Huge Page Size =16384 KB");
    EXPECT_EQ(row(2), " Used  Pages=      6    60.0%   Used Pages Peak=6");
    EXPECT_EQ(row(3), " Free  Pages=      4    40.0%");

    m.hugefree = 8;
    draw_large(pad, m);
    EXPECT_EQ(row(2), " Used  Pages=      2    20.0%   Used Pages Peak=6");
    huge_peak_reset();   // key 0
    draw_large(pad, m);
    EXPECT_EQ(row(2), " Used  Pages=      2    20.0%   Used Pages Peak=2");

    draw_large(pad, parse("lpar_dedicated"));
    EXPECT_EQ(row(1), "  There are no Huge Pages");
    EXPECT_EQ(row(2), "  - see /proc/meminfo");
    EXPECT_EQ(row(3), "");
}

} // namespace
