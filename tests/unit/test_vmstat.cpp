// /proc/vmstat: the whole-key lookup, read_vmstat, the VM lines and the pad.
#include "lpar_mem_util.h"
#include "screen/screen.h"
#include "stats/memory/memory_screen.h"

namespace {

using vm_test = lpar_mem_fixture;

TEST_F(vm_test, lookup_matches_whole_keys_only)
{
    text_lines t("nr_slab_reclaimable 22670\n"
                 "nr_slab 900\n"
                 "pgmajfault 1843\n"
                 "pgfault 16586060\n"
                 "allocstall_dma 3\n"
                 "pgrotated\n"
                 "pgfree x\n"
                 "pswpin -4\n");
    struct {
        const char *key;
        int64_t value;
        const char *message;
    } cases[] = {
        {"nr_slab", 900, ""},
        {"pgfault", 16586060, ""},   // not the pgmajfault line listed before it
        {"pgmajfault", 1843, ""},
        {"allocstall", -1, ""},
        {"pgrotated", -1, ""},       // no blank after the key: no match
        {"pgfree", -1, "/proc/vmstat has an unexpected format: >pgfree x<\n"},
        {"pswpin", -4, ""},
        {"nr_dirty", -1, ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        int64_t v = vm_search(t.line.data(), t.count(), c.key);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    vm_stat v;
    testing::internal::CaptureStderr();
    vm_parse(t.line.data(), t.count(), &v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "/proc/vmstat has an unexpected format: >pgfree x<\n");
    EXPECT_EQ(v.nr_slab, 900);
    EXPECT_EQ(v.pgfault, 16586060);
    EXPECT_EQ(v.allocstall, -1);
    EXPECT_EQ(v.pgfree, -1);
    EXPECT_EQ(v.pswpin, -4);
}

TEST_F(vm_test, one_pass_parse_agrees_with_the_lookup_on_old_and_new_kernels)
{
    static const char *const names[] = {
        "nr_dirty", "nr_writeback", "nr_unstable", "nr_page_table_pages", "nr_mapped", "nr_slab",
        "pgpgin", "pgpgout", "pswpin", "pswpout", "pgalloc_high", "pgalloc_normal", "pgalloc_dma",
        "pgfree", "pgactivate", "pgdeactivate", "pgfault", "pgmajfault", "pgrefill_high",
        "pgrefill_normal", "pgrefill_dma", "pgsteal_high", "pgsteal_normal", "pgsteal_dma",
        "pgscan_kswapd_high", "pgscan_kswapd_normal", "pgscan_kswapd_dma", "pgscan_direct_high",
        "pgscan_direct_normal", "pgscan_direct_dma", "pginodesteal", "slabs_scanned",
        "kswapd_steal", "kswapd_inodesteal", "pageoutrun", "allocstall", "pgrotated"};
    static_assert(sizeof names / sizeof names[0] * sizeof(int64_t) == sizeof(vm_stat));
    for (const char *tree : {"lpar_dedicated", "lpar_shared"}) {
        text_lines t(fixture(std::string(tree) + "/proc/vmstat"));
        vm_stat v;
        vm_parse(t.line.data(), t.count(), &v);
        const int64_t *field = &v.nr_dirty;
        for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
            EXPECT_EQ(field[i], vm_search(t.line.data(), t.count(), names[i]))
                << tree << " " << names[i];
    }
    text_lines old(fixture("lpar_dedicated/proc/vmstat"));
    vm_stat v;
    vm_parse(old.line.data(), old.count(), &v);
    EXPECT_EQ(v.pgfault, 87654321);   // listed after pgmajfault there
    EXPECT_EQ(v.pgalloc_dma, 1234);
    EXPECT_EQ(v.pgrotated, 789);
}

TEST_F(vm_test, header_then_first_line_and_signed_unclamped_deltas)
{
    put("proc/vmstat", fixture("lpar_shared/proc/vmstat"));
    ASSERT_EQ(read_vmstat(), 1);   // the data-collect first sample
    next_interval();
    put("proc/vmstat", fixture("lpar_shared_next/proc/vmstat"));
    section_vm();
    next_interval();
    show_rrd = 1;
    timer = 1700000000;
    section_vm();   // no change in this interval
    std::vector<std::string> lines = split_lines(out.text());
    ASSERT_EQ(lines.size(), 3u) << out.text();
    EXPECT_EQ(lines[0],
              "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,nr_page_table_pages,"
              "nr_mapped,nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,pgactivate,pgdeactivate,"
              "pgfault,pgmajfault,pginodesteal,slabs_scanned,kswapd_steal,kswapd_inodesteal,"
              "pageoutrun,allocstall,pgrotated,pgalloc_high,pgalloc_normal,pgalloc_dma,"
              "pgrefill_high,pgrefill_normal,pgrefill_dma,pgsteal_high,pgsteal_normal,pgsteal_dma,"
              "pgscan_kswapd_high,pgscan_kswapd_normal,pgscan_kswapd_dma,pgscan_direct_high,"
              "pgscan_direct_normal,pgscan_direct_dma");
    // Levels as read (nr_slab is missing on this kernel), then the changes:
    // pgpgin +100, pgfault +5000, pgmajfault +7, and pgrotated falling by 17.
    EXPECT_EQ(lines[1], "VM,T0002,80000,0,0,563,3381,-1,100,0,0,0,0,0,0,5000,7,0,0,0,0,0,0,-17,"
                        "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines[2], "rrdtool update vm.rrd 1700000000:80000:0:0:563:3381:-1:0:0:0:0:0:0:0:0:"
                        "0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0");
    EXPECT_EQ(vm_delta(INT64_MIN, 1), INT64_MAX);   // wraps instead of overflowing
}

TEST_F(vm_test, missing_file_clears_the_section_and_repeats_the_previous_values)
{
    put("proc/vmstat", "pgpgin 100\npgfault 50\n");
    ASSERT_EQ(read_vmstat(), 1);
    next_interval();
    put("proc/vmstat", "pgpgin 300\npgfault 90\n");
    ASSERT_EQ(read_vmstat(), 1);
    next_interval();
    unlink((tree.root + "/proc/vmstat").c_str());
    EXPECT_EQ(read_vmstat(), -1);
    EXPECT_EQ(p->vm.pgpgin, 300);   // the previous interval's, not two intervals back
    EXPECT_EQ(vm_delta(p->vm.pgfault, q->vm.pgfault), 0);

    next_interval();
    section_vm();
    EXPECT_EQ(show_vm, 0);
    EXPECT_EQ(out.text(), "");

    // An empty file has no lines either.
    put("proc/vmstat", "");
    next_interval();
    EXPECT_EQ(read_vmstat(), -1);
}

struct vm_pad : vm_test {
    curses_screen screen{30, 160};
    void SetUp() override
    {
        vm_test::SetUp();
        cursed = 1;
        x = 1;
        padpage = newpad(20, 150);
    }
    void TearDown() override
    {
        delwin(padpage);
        padpage = nullptr;
        vm_test::TearDown();
    }
    std::string row(int r)
    {
        std::string s = row_text(padpage, r, 150);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(vm_pad, first_pass_then_levels_and_deltas_at_their_columns)
{
    put("proc/vmstat", fixture("lpar_dedicated/proc/vmstat"));
    section_vm();
    EXPECT_EQ(row(0).substr(0, 16), " Virtual-Memory ");
    EXPECT_EQ(row(2), "  Please wait - collecting data");
    EXPECT_EQ(vm_first_time, 0);

    next_interval();
    std::string next = fixture("lpar_dedicated/proc/vmstat");
    for (auto [from, to] : {std::pair<const char *, const char *>{"pgpgin 1234567", "pgpgin 1234667"},
                            {"pgalloc_normal 98765432", "pgalloc_normal 98765442"},
                            {"pgscan_direct_dma 0", "pgscan_direct_dma 3"},
                            {"pgrotated 789", "pgrotated 780"},
                            {"allocstall 90", "allocstall 91"}})
        next.replace(next.find(from), strlen(from), to);
    put("proc/vmstat", next);
    section_vm();
    EXPECT_EQ(row(1), "nr_dirty    =      256 pgpgin      =     100                High Normal    DMA");
    EXPECT_EQ(row(2), "nr_writeback=        0 pgpgout     =       0  alloc            0     10      0");
    EXPECT_EQ(row(3), "nr_unstable =        0 pgpswpin    =       0  refill           0      0      0");
    EXPECT_EQ(row(4), "nr_table_pgs=     2048 pgpswpout   =       0  steal            0      0      0");
    EXPECT_EQ(row(5), "nr_mapped   =    65536 pgfree      =       0  scan_kswapd      0      0      0");
    EXPECT_EQ(row(6), "nr_slab     =    25600 pgactivate  =       0  scan_direct      0      0      3");
    EXPECT_EQ(row(7), "                       pgdeactivate=       0");
    EXPECT_EQ(row(8), "allocstall  =        1 pgfault     =       0  kswapd_steal     =      0");
    EXPECT_EQ(row(9), "pageoutrun  =        0 pgmajfault  =       0  kswapd_inodesteal=      0");
    EXPECT_EQ(row(10), "slabs_scanned=       0 pgrotated   =      -9  pginodesteal     =      0");
}

TEST_F(vm_pad, kernel_without_vmstat_is_told_so_every_interval)
{
    for (int i = 0; i < 2; i++) {
        section_vm();
        EXPECT_EQ(row(2), "  Virtual Memory stats not supported with this kernel");
        EXPECT_EQ(row(3), "  /proc/vmstat only seems to appear in 2.6 onwards");
        next_interval();
    }
    EXPECT_EQ(show_vm, 1);   // only data-collect mode gives the section up
    EXPECT_EQ(vm_first_time, 1);
}

} // namespace
