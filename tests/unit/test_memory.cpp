// /proc/meminfo: the key search, the MEM, MEMZMS and HUGEPAGES lines, and the
// memory and huge page pads.
#include "lpar_mem_util.h"
#include "screen/screen.h"
#include "stats/memory/memory_screen.h"

namespace {

using mem_test = lpar_mem_fixture;

TEST_F(mem_test, key_search_takes_the_first_line_the_key_begins)
{
    // The order of the lines matters, since the first match decides: "Active(anon)" stands before
    // the plain "Active" so that the prefix match is caught by it.
    text_lines t("MemTotal:        8126464 kB\n"
                 "Active(anon):    1048576 kB\n"
                 "Active:          3670016 kB\n"
                 "HugePages_Total:      10\n"
                 "Odd:-5 kB\n"
                 "Cached:          3145728 kB\n"
                 "SwapCached:         1024 kB\n");
    // A key that is not found gives -1, while a key whose value does not convert gives 0, so the
    // two cases can be told apart.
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
    // mem_parse fills all its fields in one pass and mem_search looks for one key at a time.
    // Comparing them keeps the two in step, also where keys share a beginning.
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
    // Today's keys are whole words: Shmem is not ShmemHugePages.
    std::string today = fixture("kernel_current/proc/meminfo");
    // The second text lacks the part from "Shmem:" up to "KReclaimable:". ShmemHugePages comes
    // later in the file, so a match by prefix would put its value into shmem.
    for (const std::string &text : {today, today.substr(0, today.find("Shmem:")) +
                                               today.substr(today.find("KReclaimable:"))}) {
        text_lines t(text);
        mem_stat m;
        mem_parse(t.line.data(), t.count(), &m);
        EXPECT_EQ(m.memavailable, 24037708);
        // The expected value comes from the whole-word search and not from a fixed number, because
        // the two texts differ in exactly this key.
        EXPECT_EQ(m.shmem, mem_search_whole(t.line.data(), t.count(), "Shmem"));
        EXPECT_EQ(m.kernelstack, 5140);
        EXPECT_EQ(m.commitlimit, 12339032);
    }
    text_lines shmem_hugepages("ShmemHugePages:  5 kB\n");
    EXPECT_EQ(mem_search_whole(shmem_hugepages.line.data(), 1, "Shmem"), -1);
    text_lines t(fixture("lpar_shared/proc/meminfo"));
    mem_stat m;
    mem_parse(t.line.data(), t.count(), &m);
    EXPECT_EQ(m.active, 3670016);   // the plain Active line comes first
    EXPECT_EQ(m.inactive, 1572864);
    // Keys that the kernel does not list are stored as -1, which sets them apart from a real 0.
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
    std::string mem;
    // section_memory writes other lines as well, such as MEMDETAIL, so the MEM lines and their rrd
    // form are picked out before comparing.
    for (const std::string &l : split_lines(out.text()))
        if (l.rfind("MEM,", 0) == 0 || l.rfind("rrdtool update mem.rrd", 0) == 0)
            mem += l + "\n";
    // Values are kB divided by 1024: 8126464 / 1024 = 7936.0. A missing key is -1 kB, which rounds
    // to -0.0, while bigfree is printed as -1.0 directly. Readers of the output may rely on both
    // forms.
    EXPECT_EQ(mem,
              "MEM,Memory MB box1,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,"
              "swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive\n"
              "MEM,T0001,7936.0,-0.0,-0.0,4096.0,1984.0,-0.0,-0.0,0.0,-0.0,3072.0,3584.0,-1.0,"
              "200.0,1.0,1536.0\n"
              "rrdtool update mem.rrd 1700000000:7936.0:-0.0:-0.0:4096.0:1984.0:-0.0:-0.0:0.0:-0.0:"
              "3072.0:3584.0:-1.0:200.0:1.0:1536.0\n");
}

TEST_F(mem_test, memdetail_lines_of_today_and_of_an_older_kernel)
{
    const std::string header =
        "MEMDETAIL,Memory Detail MB box1,MemAvailable,Shmem,SReclaimable,SUnreclaim,AnonPages,"
        "Mapped,Dirty,Writeback,KernelStack,PageTables,Committed_AS,CommitLimit,SwapCached\n";
    std::string today = fixture("kernel_current/proc/meminfo");
    std::string without = today;   // a kernel built without some of the keys
    for (const char *key : {"Shmem:", "KernelStack:"}) {
        size_t at = without.find(key);
        // From the key up to and including its newline, so the whole line goes and the next one
        // moves up.
        without.erase(at, without.find('\n', at) + 1 - at);
    }
    // The second reading lacks Shmem and KernelStack, and their places show -1.0 instead of 13.1
    // and 5.0. Here a missing key stays -1.0 and is not divided down to -0.0 as in the MEM line.
    struct {
        std::string first, second, lines;
    } cases[] = {
        // The header once, just before the first line; the rrd form has the same values.
        {today, without,
         header +
             "MEMDETAIL,T0001,23474.3,13.1,394.7,60.1,52.8,33.5,2165.0,0.0,5.0,4.3,199.7,"
             "12049.8,0.0\n"
             "rrdtool update memdetail.rrd 1700000000:23474.3:-1.0:394.7:60.1:52.8:33.5:2165.0:"
             "0.0:-1.0:4.3:199.7:12049.8:0.0\n"},
        // A kernel from before MemAvailable has nothing to say here.
        {fixture("lpar_dedicated/proc/meminfo"), fixture("lpar_dedicated/proc/meminfo"), ""},
    };
    for (const auto &c : cases) {
        memfile m;
        fp = m.f;
        // The header is due again for each case, and setting loop back to 0 makes the tag start at
        // T0001.
        first_memdetail = 1;
        show_rrd = 0;
        loop = 0;
        next_interval();
        put("proc/meminfo", c.first);
        section_memory();
        show_rrd = 1;
        timer = 1700000000;
        next_interval();
        put("proc/meminfo", c.second);
        section_memory();
        std::string detail;
        // Two spellings are needed: the header and data lines use capitals, the rrd line has the
        // file name in small letters.
        for (const std::string &l : split_lines(m.text()))
            if (l.find("MEMDETAIL") != std::string::npos || l.find("memdetail") != std::string::npos)
                detail += l + "\n";
        EXPECT_EQ(detail, c.lines);
    }
    // fp still points at the buffer of the last pass, which is gone, so it goes back to the stream
    // of the fixture.
    fp = out.f;
}

TEST_F(mem_test, memzms_header_and_lines_only_with_cmo_and_not_in_rrd_mode)
{
    put("proc/meminfo", fixture("lpar_shared/proc/meminfo"));
    lparcfg_file(fixture("lpar_shared/proc/ppc64/lparcfg"));
    // No reading was asked for before this, so the header makes the first one. The fault counters
    // found here are the base for the rates below.
    memzms_header(out.f);
    next_interval();
    lparcfg_file(fixture("lpar_shared_next/proc/ppc64/lparcfg"));
    lpar_read_after(2.0);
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
    // One header and one data line. The call in rrd mode has added nothing.
    EXPECT_EQ(count_lines(text, "MEMZMS,"), 2);

    // The file unreadable for an interval: no values then; the interval after
    // divides the change since the last good read by the time since it.
    show_rrd = 0;
    memfile gap;
    fp = gap.f;
    next_interval();
    tree.remove("proc/ppc64/lparcfg");
    EXPECT_EQ(proc_lparcfg(), 0);
    section_memory();
    next_interval();
    std::string later = fixture("lpar_shared_next/proc/ppc64/lparcfg");
    // Adds to one counter in the text. The newline before the key and the "=" after it make the
    // match a whole name, and they are the 2 added to reach the value. The key must be present and
    // not on the first line, or find gives npos.
    auto grow = [&](const std::string &key, long long by) {
        size_t at = later.find("\n" + key + "=") + key.size() + 2;
        size_t end = later.find('\n', at);
        later.replace(at, end - at, std::to_string(atoll(later.c_str() + at) + by));
    };
    grow("cmo_faults", 600);
    grow("cmo_fault_time_usec", 2000000);
    lparcfg_file(later);
    // The 4 seconds run from the last good read: 600 faults / 4 = 150.0 per second, and 2000000
    // microseconds are 2 s, / 4 = 0.500.
    lpar_read_after(4.0);
    section_memory();
    // Two sections ran on this stream but one line came out, so the unreadable interval wrote
    // nothing, not even zeros.
    EXPECT_EQ(count_lines(gap.text(), "MEMZMS,"), 1) << gap.text();
    EXPECT_NE(gap.text().find("\nMEMZMS,T0004,3,128,150.0,0.500,0,0,0,"), std::string::npos)
        << gap.text();
    fp = out.f;

    memfile m;
    // Without the reset the record would still hold the partition with cmo, and the header could
    // be written for the wrong machine.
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
    // With no huge pages even the header is held back, so a machine that does not use them has no
    // trace of them in the output.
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
    // A total of 0 gives 0 whatever the free value is, so nothing is divided by 0. Otherwise it is
    // a plain share: 1048576 / 4194304 = 25%.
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
        // Set after the common SetUp and before the pad is made, so the drawing code runs in
        // screen mode.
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
        // A blank row gives npos, and npos + 1 is 0, so the result is "".
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // The figures come straight from a fixture, past the proc entries and the interval logic, so a
    // test can draw or alter them freely.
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
    // A zeroed partition record has cmo_enabled 0, which brings up the line saying that ZMS is not
    // active.
    lparcfg_info l{};
    draw_mem(pad, parse("lpar_shared"), l, 2.0);
    EXPECT_EQ(row(0).substr(0, 14), " Memory Stats ");
    // The kernel's own estimate of available memory beside the free figures.
    EXPECT_EQ(row(1), "                RAM     High      Low     Swap     Available");
    EXPECT_EQ(row(2), " Total MB      7936.0     -0.0     -0.0   4096.0");
    EXPECT_EQ(row(3), " Free  MB      1984.0     -0.0     -0.0      0.0      5120.0");
    // The available share is taken from the RAM total: 5120 / 7936 = 64.5%. High and low memory
    // are missing here, and -1 of -1 counts as 100%, in line with free_percentages above.
    EXPECT_EQ(row(4), " Free Percent    25.0%   100.0%   100.0%     0.0%      64.5%");
    EXPECT_EQ(row(5), "             MB                  MB                  MB");
    EXPECT_EQ(row(6), "                      Cached=  3072.0     Active=  3584.0");
    EXPECT_EQ(row(7), " Buffers=   200.0 Swapcached=     1.0  Inactive =  1536.0");
    EXPECT_EQ(row(8), " Dirty  =     2.0 Writeback =     0.5  Mapped   =   400.0");
    EXPECT_EQ(row(9), " Slab   =   300.0 Commit_AS =  6144.0 PageTables=    20.0");
    EXPECT_EQ(row(10), " ZMS is not active");

    // Drawn on the same pad, so the Available heading of the first draw has to be cleared away and
    // not just left unwritten.
    draw_mem(pad, parse("lpar_dedicated"), l, 2.0);   // a kernel without MemAvailable
    EXPECT_EQ(row(1), "                RAM     High      Low     Swap");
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
    // Over 2 seconds, 300 page-ins give 150.0 per second, and 1.5 s of page-in time gives 0.75,
    // shown as 0.8.
    draw_mem(pad, parse("lpar_shared"), lparcfg, 2.0);
    EXPECT_EQ(row(10), " ZMS id=3 Weight=128 pmem=4096MB hpi=150.0/s hpit=0.8(sec) Pool=16384MB "
                       "Loan=1024KB");
    // Counters that went down (back to the first file) have no rate.
    next_interval();
    lparcfg_file(fixture("lpar_shared/proc/ppc64/lparcfg"));
    proc_lparcfg();
    draw_mem(pad, parse("lpar_shared"), lparcfg, 2.0);
    // The faults went from 5300 back to 5000. The change of -300 is shown as 0.0 and not as
    // -150.0.
    EXPECT_EQ(row(10).substr(0, 53), " ZMS id=3 Weight=128 pmem=4096MB hpi=0.0/s hpit=0.0(s");
}

TEST_F(mem_pad, huge_pages_ten_of_16_mb_with_four_free_and_the_peak)
{
    mem_stat m = parse("lpar_shared");
    draw_large(pad, m);
    EXPECT_EQ(row(0).substr(0, 25), " Large (Huge) Page Stats ");
    EXPECT_EQ(row(1), " Total Pages=     10   100.0%   Huge Page Size =16384 KB");
    // Used is total less free, 10 - 4 = 6, and the first draw makes that the peak.
    EXPECT_EQ(row(2), " Used  Pages=      6    60.0%   Used Pages Peak=6");
    EXPECT_EQ(row(3), " Free  Pages=      4    40.0%");

    m.hugefree = 8;
    draw_large(pad, m);
    // The peak is kept outside mem_stat and outlives a draw: used falls to 2 but the peak stays 6.
    // After the reset the next draw starts it again from the current 2.
    EXPECT_EQ(row(2), " Used  Pages=      2    20.0%   Used Pages Peak=6");
    huge_peak_reset();   // key 0
    draw_large(pad, m);
    EXPECT_EQ(row(2), " Used  Pages=      2    20.0%   Used Pages Peak=2");

    // Free taken within 0..total: used is never negative nor above the total.
    struct {
        int64_t free;
        const char *used, *free_row;
    } odd[] = {
        {-3, " Used  Pages=     10   100.0%", " Free  Pages=      0     0.0%"},
        {INT64_MIN, " Used  Pages=     10   100.0%", " Free  Pages=      0     0.0%"},
        {25, " Used  Pages=      0     0.0%", " Free  Pages=     10   100.0%"},
        {INT64_MAX, " Used  Pages=      0     0.0%", " Free  Pages=     10   100.0%"},
    };
    for (const auto &o : odd) {
        m.hugefree = o.free;
        draw_large(pad, m);
        // The comparison stops before the peak, which rises to 10 in this loop and would differ
        // from the earlier rows.
        EXPECT_EQ(row(2).substr(0, 29), o.used) << o.free;
        EXPECT_EQ(row(3), o.free_row) << o.free;
    }
    EXPECT_EQ(huge_free_pages(4, 10), 4);

    draw_large(pad, parse("lpar_dedicated"));
    EXPECT_EQ(row(1), "  There are no Huge Pages");
    EXPECT_EQ(row(2), "  - see /proc/meminfo");
    // Row 3 held the free pages of the draw before, so it has to be blanked when there is nothing
    // to report.
    EXPECT_EQ(row(3), "");
}

} // namespace
