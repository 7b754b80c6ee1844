// /proc/vmstat: the whole-key lookup, read_vmstat, the VM lines and the pad.
#include "lpar_mem_util.h"
#include "screen/screen.h"
#include "stats/memory/memory_screen.h"

namespace {

// The current kernel's vmstat, and the same two seconds later, with the old
// columns filled from today's names.
void current_kernel_readings(vm_stat &before, vm_stat &now)
{
    text_lines a(fixture("kernel_current/proc/vmstat"));
    text_lines b(fixture("kernel_current/later/vmstat"));
    vm_parse(a.line.data(), a.count(), &before);
    vm_parse(b.line.data(), b.count(), &now);
    // Both readings are filled, because a filled column such as nr_slab or allocstall is later
    // compared between the two; filling only one would set a real count against the -1 of an
    // absent counter.
    vm_fill_today(&before);
    vm_fill_today(&now);
}

using vm_test = lpar_mem_fixture;

TEST_F(vm_test, lookup_matches_whole_keys_only)
{
    // The order matters: nr_slab_reclaimable stands before nr_slab and pgmajfault before pgfault,
    // so a lookup that stopped at the first similar line would return 22670 for nr_slab instead of
    // 900.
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
        // Standard error is captured anew for each key, so the message is tied to that one lookup
        // and an empty expectation means that the lookup printed nothing.
        testing::internal::CaptureStderr();
        int64_t v = vm_search(t.line.data(), t.count(), c.key);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    // The same text through the one-pass parser: the unreadable pgfree value is reported once,
    // while pgrotated, which has no value at all, stays silent here too.
    vm_stat v;
    testing::internal::CaptureStderr();
    vm_parse(t.line.data(), t.count(), &v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "/proc/vmstat has an unexpected format: >pgfree x<\n");
    EXPECT_EQ(v.nr_slab, 900);
    EXPECT_EQ(v.pgfault, 16586060);
    // The parse alone leaves allocstall at -1 although allocstall_dma is listed; only
    // vm_fill_today brings the per-zone stalls into the old column.
    EXPECT_EQ(v.allocstall, -1);
    EXPECT_EQ(v.pgfree, -1);
    EXPECT_EQ(v.pswpin, -4);
}

TEST_F(vm_test, one_pass_parse_agrees_with_the_lookup_on_old_and_new_kernels)
{
    // One name per field of vm_stat, in the order the fields are declared. A field added, removed
    // or moved there needs the same change here, since the loop below pairs names and fields by
    // position.
    static const char *const names[] = {
        "nr_dirty", "nr_writeback", "nr_unstable", "nr_page_table_pages", "nr_mapped", "nr_slab",
        "pgpgin", "pgpgout", "pswpin", "pswpout", "pgalloc_high", "pgalloc_normal", "pgalloc_dma",
        "pgfree", "pgactivate", "pgdeactivate", "pgfault", "pgmajfault", "pgrefill_high",
        "pgrefill_normal", "pgrefill_dma", "pgsteal_high", "pgsteal_normal", "pgsteal_dma",
        "pgscan_kswapd_high", "pgscan_kswapd_normal", "pgscan_kswapd_dma", "pgscan_direct_high",
        "pgscan_direct_normal", "pgscan_direct_dma", "pginodesteal", "slabs_scanned",
        "kswapd_steal", "kswapd_inodesteal", "pageoutrun", "allocstall", "pgrotated",
        "nr_slab_reclaimable", "nr_slab_unreclaimable", "allocstall_", "pgsteal_kswapd",
        "pgsteal_direct", "pgscan_kswapd", "pgscan_direct", "pgrefill", "compact_stall", "oom_kill",
        "workingset_refault", "workingset_refault_anon", "workingset_refault_file"};
    // Catches a differing number of fields, not a differing order: 50 names of 8 bytes each
    // require a struct of 400 bytes. Two swapped fields pass here and are noticed only by the
    // value comparison below.
    static_assert(sizeof names / sizeof names[0] * sizeof(int64_t) == sizeof(vm_stat));
    for (const char *tree : {"lpar_dedicated", "lpar_shared", "kernel_current/proc",
                             "kernel_current/later"}) {
        // A bare tree name gets /proc added, so lpar_shared is read from lpar_shared/proc/vmstat;
        // a name with a slash is already the directory that holds vmstat.
        std::string dir = tree;
        if (dir.find('/') == std::string::npos)
            dir += "/proc";
        text_lines t(fixture(dir + "/vmstat"));
        vm_stat v;
        vm_parse(t.line.data(), t.count(), &v);
        // Walks the struct as a row of int64_t, which requires nr_dirty to be the first field and
        // every field to have that type.
        const int64_t *field = &v.nr_dirty;
        for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
            // The per-zone stalls are summed; every other field is its own line.
            bool prefix = names[i][strlen(names[i]) - 1] == '_';
            EXPECT_EQ(field[i], prefix ? vm_prefix_sum(t.line.data(), t.count(), names[i])
                                       : vm_search(t.line.data(), t.count(), names[i]))
                << tree << " " << names[i];
        }
    }
    // Literal values from one file, because the comparison above would also pass if the parser and
    // the lookup shared the same mistake.
    text_lines old(fixture("lpar_dedicated/proc/vmstat"));
    vm_stat v;
    vm_parse(old.line.data(), old.count(), &v);
    EXPECT_EQ(v.pgfault, 87654321);   // listed after pgmajfault there
    EXPECT_EQ(v.pgalloc_dma, 1234);
    EXPECT_EQ(v.pgrotated, 789);
}

// Lines of text that begin with prefix.
std::string lines_of(const std::string &text, const std::string &prefix)
{
    // Each line taken over ends in a line feed again, so the results of two calls can be joined
    // and split once more without running two lines together.
    std::string out;
    for (const std::string &l : split_lines(text))
        if (l.rfind(prefix, 0) == 0)
            out += l + "\n";
    return out;
}

TEST_F(vm_test, header_then_first_line_and_signed_unclamped_deltas)
{
    // read_vmstat supplies the reading to compare with, so the first section_vm already has a
    // difference to write, and the header comes out just before it.
    put("proc/vmstat", fixture("lpar_shared/proc/vmstat"));
    ASSERT_EQ(read_vmstat(), 1);   // the data-collect first sample
    next_interval();
    put("proc/vmstat", fixture("lpar_shared_next/proc/vmstat"));
    section_vm();
    next_interval();
    // From here the section writes rrdtool update lines, stamped with timer. The vmstat file is
    // not replaced, so the levels repeat and each change is 0.
    show_rrd = 1;
    timer = 1700000000;
    section_vm();   // no change in this interval
    // The VM lines are put before the rrdtool lines whatever their order in the output; exactly
    // three lines also shows that the header was not written a second time.
    std::vector<std::string> lines =
        split_lines(lines_of(out.text(), "VM,") + lines_of(out.text(), "rrdtool update vm.rrd"));
    ASSERT_EQ(lines.size(), 3u) << out.text();
    EXPECT_EQ(lines[0],
              "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,nr_page_table_pages,"
              "nr_mapped,nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,pgactivate,pgdeactivate,"
              "pgfault,pgmajfault,pginodesteal,slabs_scanned,kswapd_steal,kswapd_inodesteal,"
              "pageoutrun,allocstall,pgrotated,pgalloc_high,pgalloc_normal,pgalloc_dma,"
              "pgrefill_high,pgrefill_normal,pgrefill_dma,pgsteal_high,pgsteal_normal,pgsteal_dma,"
              "pgscan_kswapd_high,pgscan_kswapd_normal,pgscan_kswapd_dma,pgscan_direct_high,"
              "pgscan_direct_normal,pgscan_direct_dma");
    // Levels as read (nr_slab from the two slab counters of this kernel), then
    // the changes: pgpgin +100, pgfault +5000, pgmajfault +7, and pgrotated
    // falling by 17.
    EXPECT_EQ(lines[1], "VM,T0002,80000,0,0,563,3381,34476,100,0,0,0,0,0,0,5000,7,0,0,0,0,0,0,-17,"
                        "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines[2], "rrdtool update vm.rrd 1700000000:80000:0:0:563:3381:34476:0:0:0:0:0:0:0:0:"
                        "0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0");
    EXPECT_EQ(vm_delta(INT64_MIN, 1), INT64_MAX);   // wraps instead of overflowing
}

TEST_F(vm_test, old_columns_filled_from_the_names_of_todays_kernels)
{
    // In the second case nr_slab is 22670 + 11000 = 33670 and allocstall is 1 + 2 + 30 + 400 =
    // 433, while the 60 of pgsteal_direct stays out of kswapd_steal. In the third, the one slab
    // counter present counts alone: adding the -1 of the absent one would give 10999 instead of
    // 11000.
    struct {
        const char *text;
        int64_t nr_slab, allocstall, kswapd_steal;
    } cases[] = {
        // An older kernel's own counters stay.
        {"nr_slab 900\nallocstall 7\nkswapd_steal 40\nnr_slab_reclaimable 5\npgsteal_kswapd 2\n"
         "allocstall_normal 3\n",
         900, 7, 40},
        // Today's: the slab counters summed, every zone's stalls, kswapd's steals.
        {"nr_slab_reclaimable 22670\nnr_slab_unreclaimable 11000\nallocstall_dma 1\n"
         "allocstall_dma32 2\nallocstall_normal 30\nallocstall_movable 400\npgsteal_kswapd 5000\n"
         "pgsteal_direct 60\n",
         33670, 433, 5000},
        {"nr_slab_unreclaimable 11000\nallocstall_normal x\n", 11000, -1, -1},
        // A word that only begins like a zone's stall line is not one.
        {"allocstall_ 5\nallocstallnormal 6\n", -1, -1, -1},
        {"pgpgin 1\n", -1, -1, -1},
    };
    for (const auto &c : cases) {
        text_lines t(c.text);
        vm_stat v;
        // The capture only keeps a complaint about the unreadable allocstall_normal value out of
        // the test output; its text is dropped and just the resulting fields are compared.
        testing::internal::CaptureStderr();
        vm_parse(t.line.data(), t.count(), &v);
        testing::internal::GetCapturedStderr();
        // The fill works from the parsed struct alone, so it has to come after vm_parse has stored
        // today's counters.
        vm_fill_today(&v);
        EXPECT_EQ(v.nr_slab, c.nr_slab) << c.text;
        EXPECT_EQ(v.allocstall, c.allocstall) << c.text;
        EXPECT_EQ(v.kswapd_steal, c.kswapd_steal) << c.text;
    }
}

TEST_F(vm_test, reclaim_line_per_second_with_absent_counters_empty)
{
    vm_stat before, now;
    current_kernel_readings(before, now);
    ASSERT_TRUE(vm_has_reclaim(now));
    // Each rate is the change divided by the seconds passed: allocstall rose by 4 in 2.0 seconds,
    // hence 2.000, and oom_kill by 1, hence 0.500. This first call also writes the header, which
    // the later calls do not repeat.
    vmreclaim_record_line(out.f, "T0002", now, before, 2.0);
    vmreclaim_record_line(out.f, "T0003", now, now, 2.0);
    // With zero seconds the rates are expected as 0.0, not as the result of a division by zero,
    // even though the counters differ.
    vmreclaim_record_line(out.f, "T0004", now, before, 0.0);   // no time between the readings
    show_rrd = 1;
    vmreclaim_record_line(out.f, "1700000000", now, before, 2.0);
    // An older kernel: one refault counter (file pages), no OOM kill count.
    show_rrd = 0;
    vm_stat old = now, older = before;
    // The single refault counter is expected in the workingset_refault_file column, giving the
    // same 250.0. The counters set to -1 in both readings leave their columns empty in the record
    // line and become U, rrdtool's mark for an unknown value, in the update line, so the columns
    // after them keep their places.
    old.workingset_refault = old.workingset_refault_file;
    older.workingset_refault = older.workingset_refault_file;
    old.workingset_refault_anon = old.workingset_refault_file = old.oom_kill = -1;
    older.workingset_refault_anon = older.workingset_refault_file = older.oom_kill = -1;
    vmreclaim_record_line(out.f, "T0005", old, older, 2.0);
    show_rrd = 1;
    vmreclaim_record_line(out.f, "1700000002", old, older, 2.0);
    EXPECT_EQ(out.text(),
              "VMRECLAIM,Reclaim per second box1,pgscan_kswapd,pgscan_direct,pgsteal_kswapd,"
              "pgsteal_direct,pgrefill,allocstall,compact_stall,oom_kill,workingset_refault_anon,"
              "workingset_refault_file\n"
              "VMRECLAIM,T0002,2000.0,500.0,1500.0,400.0,1000.0,2.000,1.000,0.500,25.0,250.0\n"
              "VMRECLAIM,T0003,0.0,0.0,0.0,0.0,0.0,0.000,0.000,0.000,0.0,0.0\n"
              "VMRECLAIM,T0004,0.0,0.0,0.0,0.0,0.0,0.000,0.000,0.000,0.0,0.0\n"
              "rrdtool update vmreclaim.rrd 1700000000:2000.0:500.0:1500.0:400.0:1000.0:2.000:"
              "1.000:0.500:25.0:250.0\n"
              "VMRECLAIM,T0005,2000.0,500.0,1500.0,400.0,1000.0,2.000,1.000,,,250.0\n"
              "rrdtool update vmreclaim.rrd 1700000002:2000.0:500.0:1500.0:400.0:1000.0:2.000:"
              "1.000:U:U:250.0\n");

    // A counter that went down has no rate; one new since the last reading neither.
    double r = -1;
    // The return value tells whether the counter exists now, not whether a rate could be worked
    // out. Starting r at -1 shows that the 0.0 was really stored.
    EXPECT_TRUE(vm_rate(10, 20, 2.0, &r));
    EXPECT_EQ(r, 0.0);
    EXPECT_TRUE(vm_rate(10, -1, 2.0, &r));
    EXPECT_EQ(r, 0.0);
    EXPECT_FALSE(vm_rate(-1, 20, 2.0, &r));

    // None of the counters that call for a reclaim line are in this older file, so vm_has_reclaim
    // must refuse it.
    text_lines old_kernel(fixture("lpar_dedicated/proc/vmstat"));
    vm_stat v;
    vm_parse(old_kernel.line.data(), old_kernel.count(), &v);
    EXPECT_FALSE(vm_has_reclaim(v));
}

// One data-collect interval of the section, on the vmstat text given ("" for
// no file).
void vm_interval(lpar_mem_fixture &t, const std::string &text)
{
    // The interval moves on before the file changes, so section_vm reads the new text as the
    // sample of the new interval. The empty text removes the file; a file that exists but is empty
    // is a separate case, tried with put.
    t.next_interval();
    if (text.empty())
        t.tree.remove("proc/vmstat");
    else
        t.put("proc/vmstat", text);
    section_vm();
}

TEST_F(vm_test, file_missing_for_an_interval_repeats_the_values_and_the_lines_go_on)
{
    // pgscan_kswapd runs at twice pgpgin so that the reclaim lines are written along with the VM
    // lines; nearly all other counters are left out and count as absent.
    auto at = [](int pgpgin, int dirty) {
        return "nr_dirty " + std::to_string(dirty) + "\npgpgin " + std::to_string(pgpgin) +
               "\npgscan_kswapd " + std::to_string(pgpgin * 2) + "\n";
    };
    put("proc/vmstat", at(1000, 5));
    // Counting from 0 makes the first interval after this sample carry the tag T0001.
    loop = 0;
    ASSERT_EQ(read_vmstat(), 1);   // the first sample
    vm_interval(*this, at(1010, 6));
    vm_interval(*this, "");
    // A file missing for one interval must not switch the section off, or the two intervals that
    // follow would write nothing.
    EXPECT_EQ(show_vm, 1);
    vm_interval(*this, at(1030, 8));
    vm_interval(*this, at(1040, 9));
    std::string vm = lines_of(out.text(), "VM,T");
    // The missing snapshot repeats the levels with no changes; the section
    // writes changes, and the change of the gap belongs to no one interval:
    // zero; then the next interval's own.
    auto row = [](const char *tag, int dirty, int pgpgin) {
        // An absent counter shows as -1 among the levels but as a change of 0 among the rest, so
        // only nr_dirty and pgpgin vary from row to row.
        return std::string("VM,") + tag + "," + std::to_string(dirty) + ",-1,-1,-1,-1,-1," +
               std::to_string(pgpgin) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    };
    // T0003 shows the new level 8 but no change, although pgpgin went from 1010 to 1030 across the
    // gap; T0004 then has its own 1040 - 1030 = 10.
    EXPECT_EQ(vm, row("T0001", 6, 10) + row("T0002", 6, 0) + row("T0003", 8, 0) +
                      row("T0004", 9, 10))
        << out.text();
    // Reclaim rates: none while the file is missing, then the true average
    // since the last reading.
    EXPECT_EQ(count_lines(out.text(), "VMRECLAIM,T"), 4);
    EXPECT_EQ(count_lines(out.text(), "VMRECLAIM,T0002,0.0,"), 1);
    EXPECT_EQ(count_lines(out.text(), "VM,Paging"), 1);

    // A kernel without the file: no lines at all, and no header.
    memfile none;
    // Output goes to a separate stream and vm_first_time is set back, so a header wrongly written
    // for a kernel without the file would show up in none.
    fp = none.f;
    vm_first_time = 1;
    for (int i = 0; i < 2; i++)
        vm_interval(*this, "");
    EXPECT_EQ(none.text(), "");
    put("proc/vmstat", "");   // an empty file has no lines either
    next_interval();
    EXPECT_EQ(read_vmstat(), -1);
    // none closes its stream when the test body ends, so fp has to point at out.f again before
    // that.
    fp = out.f;
}

// Adds a pad to the fixture. The screen is a member, so it exists before SetUp calls newpad and
// outlives the delwin in TearDown; curses needs a screen for both.
struct vm_pad : vm_test {
    curses_screen screen{30, 160};
    void SetUp() override
    {
        vm_test::SetUp();
        // Set after the base SetUp, so that these are the values the test starts from: curses
        // output on, and the row count x at 1, which the section raises by the rows it uses.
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
        // On a blank row find_last_not_of returns npos, and adding 1 wraps to 0, so the whole
        // string is erased and the row compares equal to "".
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(vm_pad, first_pass_then_levels_and_deltas_at_their_columns)
{
    // With no earlier reading to subtract, the first pass can only show the waiting text.
    put("proc/vmstat", fixture("lpar_dedicated/proc/vmstat"));
    section_vm();
    EXPECT_EQ(row(0).substr(0, 16), " Virtual-Memory ");
    EXPECT_EQ(row(2), "  Please wait - collecting data");

    next_interval();
    std::string next = fixture("lpar_dedicated/proc/vmstat");
    // Edits the fixture so that each changed counter has a small known difference: +100, +10, +3,
    // -9 and +1. Each searched text must occur in the fixture, since replace throws when find
    // returns npos.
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
    EXPECT_EQ(row(11), "");   // no reclaim rows: the kernel has none of today's counters
    // Both passes use 11 rows, the waiting one too, so whatever is drawn below does not move when
    // the figures arrive.
    EXPECT_EQ(x, 1 + 11 + 11);

    // Off for two intervals while the counters move, then on: the change of
    // the gap is not shown as one interval's.
    next_interval();
    next_interval();
    next_interval();
    // 14 is the length of "pgpgin 1234667". The jump of 65332 must not appear: the section waits
    // again and blanks the old figures, and the next interval shows only its own 1300009 - 1299999
    // = 10.
    next.replace(next.find("pgpgin 1234667"), 14, "pgpgin 1299999");
    put("proc/vmstat", next);
    section_vm();
    EXPECT_EQ(row(2), "  Please wait - collecting data");
    EXPECT_EQ(row(1), "");
    next_interval();
    next.replace(next.find("pgpgin 1299999"), 14, "pgpgin 1300009");
    put("proc/vmstat", next);
    section_vm();
    EXPECT_EQ(row(1), "nr_dirty    =      256 pgpgin      =      10                High Normal    DMA");
}

TEST_F(vm_pad, reclaim_rows_per_second_on_todays_kernel)
{
    vm_stat before, now;
    current_kernel_readings(before, now);
    now.oom_kill = -1;   // a kernel without the count
    // The 11 usual rows plus three reclaim rows. Allocation stalls appear twice, as the change of
    // 4 in row 8 and as 4 / 2.0 = 2.0 per second in row 13, where the absent oom_kill is a dash.
    EXPECT_EQ(draw_vm(padpage, now, before, 2.0), 14);
    EXPECT_EQ(row(6).substr(0, 23), "nr_slab     =   116693 ");   // the two slab counters
    EXPECT_EQ(row(8).substr(0, 23), "allocstall  =        4 ");
    EXPECT_EQ(row(11), "Reclaim/s  scan   kswapd=    2000.0 direct=     500.0  refill      =   1000.0");
    EXPECT_EQ(row(12), "           steal  kswapd=    1500.0 direct=     400.0  refault anon=     25.0");
    EXPECT_EQ(row(13), "           stalls alloc =       2.0 compact=      1.0  refault file=    250.0"
                       "  oom_kill=     -");
}

TEST_F(vm_pad, kernel_without_vmstat_is_told_so_every_interval)
{
    // No vmstat file is put into the tree, and the second round shows that the notice is drawn
    // again, not just once.
    for (int i = 0; i < 2; i++) {
        section_vm();
        EXPECT_EQ(row(2), "  Virtual Memory stats not supported with this kernel");
        EXPECT_EQ(row(3), "  /proc/vmstat only seems to appear in 2.6 onwards");
        next_interval();
    }
    // The section stays switched on and still counts as not having had its first pass, since no
    // reading was ever taken.
    EXPECT_EQ(show_vm, 1);
    EXPECT_EQ(vm_first_time, 1);
}

} // namespace
