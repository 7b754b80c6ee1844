// Partition data: the lparcfg reading and lookups, the counter pairs, SMT mode,
// timebase, physical CPU, the LPAR lines and the partition pad.
#include <climits>

#include "lpar_mem_util.h"
#include "screen/screen.h"
#include "stats/lpar/lpar_screen.h"

namespace {

using lpar_test = lpar_mem_fixture;

// The text goes straight to lpar_load_text, so no file in the tree and no interval step is
// involved. Nothing is parsed yet: lpar_parse or read_longlong has to follow.
void load(const std::string &text)
{
    lpar_load_text(text.data(), text.size());
}

TEST_F(lpar_test, read_longlong_cases)
{
    // unallocated_capacity_weight stands before unallocated_capacity on purpose. A search by
    // prefix would stop at the first of them and give 5 for the shorter key instead of 0.
    load("lparcfg 1.9\n"
         "partition_id=7\n"
         "noequals\n"
         "empty=\n"
         "word=abc\n"
         "neg=-42\n"
         "unallocated_capacity_weight=5\n"
         "unallocated_capacity=0\n"
         "purr= 123\n"
         "big=99999999999999999999\n");
    // Three codes stand for three failures: -999 for an absent key, -2 for a line without "=", -1
    // for a value that does not convert. An absent key is silent, while the other two write to
    // stderr. Ordinary negative values such as -42 pass through, so the codes share their range
    // with real data. A number too big for 64 bits ends at LLONG_MAX without a message.
    struct {
        const char *key;
        int64_t value;
        const char *message;
    } cases[] = {
        {"partition_id", 7, ""},
        {"partition", -999, ""},   // a key is a whole name, never a prefix
        {"unallocated_capacity", 0, ""},
        {"unallocated_capacity_weight", 5, ""},
        {"absent", -999, ""},
        {"noequals", -2, "read_long_long failed returned line=noequals\n"},
        {"empty", -1, "sscanf for empty failed returned = -1 line=empty=\n"},
        {"word", -1, "sscanf for word failed returned = 0 line=word=abc\n"},
        {"neg", -42, ""},
        {"purr", 123, ""},
        {"big", LLONG_MAX, ""},
    };
    for (const auto &c : cases) {
        // Capturing anew for each key ties a message to the lookup that wrote it, and proves that
        // the good keys and the absent ones write nothing.
        testing::internal::CaptureStderr();
        int64_t v = read_longlong(c.key);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(v, c.value) << c.key;
        EXPECT_EQ(err, c.message) << c.key;
    }
    // The first line has no "=", yet its first word is found as a key, so a space ends a key too.
    // A key that is not there gives an empty string, not a null pointer.
    EXPECT_STREQ(locate("lparcfg"), "lparcfg 1.9");
    EXPECT_STREQ(locate("nothing"), "");
}

TEST_F(lpar_test, shared_partition_with_cmo)
{
    load(fixture("lpar_shared/proc/ppc64/lparcfg"));
    // The record starts zeroed because lpar_parse takes the earlier counters from it. With 0 as
    // the earlier purr, the first difference is the whole counter.
    lparcfg_info r{};
    lpar_parse(&r, 8);
    EXPECT_STREQ(r.version_string, "1.9");
    EXPECT_STREQ(r.serial_number, "CV,0221A2B3C");
    EXPECT_STREQ(r.system_type, "CV,8842-H2X");
    EXPECT_EQ(r.partition_id, 7);
    EXPECT_EQ(r.partition_entitled_capacity, 50);
    EXPECT_EQ(r.pool_capacity, 1600);
    EXPECT_EQ(r.purr, 1000000000000);
    EXPECT_EQ(r.purr_saved, 0);
    EXPECT_EQ(r.purr_diff, 1000000000000);   // first read: since boot
    EXPECT_EQ(r.pool_idle_time, 2000000000000);
    EXPECT_EQ(r.shared_processor_mode, 1);
    EXPECT_EQ(r.smt_mode, 4);
    EXPECT_EQ(r.cmo_enabled, 1);
    EXPECT_EQ(r.entitled_memory_pool_number, 3);
    EXPECT_EQ(r.entitled_memory_weight, 128);
    EXPECT_EQ(r.backing_memory, 4294967296);
    EXPECT_EQ(r.cmo_page_size, 4096);
    EXPECT_EQ(r.entitled_memory_pool_size, 17179869184);
    EXPECT_EQ(r.entitled_memory_loan_request, 1048576);

    load(fixture("lpar_shared_next/proc/ppc64/lparcfg"));
    // The same record goes in again, since the previous readings live there. The old purr moves to
    // purr_saved, and the difference is 1000409600000 - 1000000000000 = 409600000.
    lpar_parse(&r, 8);
    EXPECT_EQ(r.purr_saved, 1000000000000);
    EXPECT_EQ(r.purr_diff, 409600000);
    EXPECT_EQ(r.pool_idle_diff, 1024000000);
    EXPECT_EQ(r.cmo_faults_save, 5000);
    EXPECT_EQ(r.cmo_faults_diff, 300);
    EXPECT_EQ(r.cmo_fault_time_usec_diff, 1500000);
}

TEST_F(lpar_test, dedicated_partition_without_cmo_keys)
{
    load(fixture("lpar_dedicated/proc/ppc64/lparcfg"));
    lparcfg_info r{};
    lpar_parse(&r, 4);
    EXPECT_EQ(r.shared_processor_mode, 0);
    EXPECT_EQ(r.capped, 1);
    EXPECT_EQ(r.smt_mode, 1);
    // An absent number is stored as -999, but the cmo fields below read 0 when their keys are
    // missing, so a test for cmo_enabled being non-zero works on such a partition.
    EXPECT_EQ(r.pool_idle_time, -999);
    EXPECT_EQ(r.cmo_enabled, 0);   // absent is off, not -999
    EXPECT_EQ(r.entitled_memory_pool_number, 0);
    EXPECT_EQ(r.backing_memory, 0);
}

TEST_F(lpar_test, a_file_past_49_lines_and_pieces_of_78_characters)
{
    // A shared-memory partition lists purr and the mode past line 49.
    load(fixture("lpar_long/proc/ppc64/lparcfg"));
    EXPECT_EQ(lpar_count, 59);
    lparcfg_info r{};
    lpar_parse(&r, 8);
    EXPECT_EQ(r.purr, 1000000000000LL);   // line 54, not coalesce_pool_purr
    EXPECT_EQ(r.shared_processor_mode, 1);
    EXPECT_EQ(r.partition_active_processors, 2);
    EXPECT_EQ(r.smt_mode, 4);
    EXPECT_EQ(r.cmo_enabled, 1);
    EXPECT_EQ(r.partition_id, 7);

    // The room has an end all the same.
    std::string many = "lparcfg 1.9\n";
    // With the version line this makes 401 lines, more than the table takes. The count has to stop
    // at LPAR_LINES - 1 instead of running on past the array.
    for (int i = 0; i < 400; i++)
        many += "key" + std::to_string(i) + "=1\n";
    lpar_load_text(many.data(), many.size());
    EXPECT_EQ(lpar_count, LPAR_LINES - 1);

    // A line of 93 characters: the rest after 78 is an entry of its own, and
    // here it happens to begin with a key that comes again later.
    load(fixture("lpar_wide/proc/ppc64/lparcfg"));
    EXPECT_EQ(lpar_count, 7);
    // 93 - 78 = 15 characters are left over, exactly "partition_id=99". As the first match wins,
    // this entry hides the real partition_id line further down, and the parse below gives 99.
    EXPECT_STREQ(lpar_buffer[3], "partition_id=99");
    lpar_parse(&r, 8);
    EXPECT_EQ(r.partition_id, 99);
    EXPECT_STREQ(r.serial_number, "Corvane,0221A2B");   // cut to 15 characters
    EXPECT_STREQ(r.system_type, "Corvane,8842-H2");
    EXPECT_EQ(r.purr, 1000);
}

TEST_F(lpar_test, absent_keys_are_minus_999_and_strings_keep_their_contents)
{
    lparcfg_info r{};
    load("lparcfg 1.9\nserial_number=CV,1\nsystem_type=CV,2\npurr=1800\n");
    lpar_parse(&r, 8);
    // The second text has neither strings nor an "=" after purr. Strings are written when their
    // key is found and otherwise keep the last value, while numbers are overwritten with a failure
    // code.
    load("purr\n");
    testing::internal::CaptureStderr();
    lpar_parse(&r, 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read_long_long failed returned line=purr\n");
    EXPECT_STREQ(r.serial_number, "CV,1");
    EXPECT_STREQ(r.version_string, "1.9");
    EXPECT_EQ(r.partition_id, -999);
    EXPECT_EQ(r.purr, -2);
    EXPECT_EQ(r.purr_saved, 1800);
    // The code -2 is stored like a reading, so the difference is -2 - 1800 = -1802.
    // lpar_per_second turns a negative change into a rate of 0.
    EXPECT_EQ(r.purr_diff, -1802);
    EXPECT_EQ(r.smt_mode, 0);   // -999 active processors
}

TEST_F(lpar_test, smt_mode_and_its_text)
{
    // The mode is the whole-number quotient of logical CPUs and active processors: 8 / 3 gives 2
    // and 17 / 2 gives 8. An active count of 0 or below gives 0 without dividing. A quotient with
    // no name, such as 6, is kept as a number but its text is "unknown".
    struct {
        int cpus, active, smt;
        const char *text;
    } cases[] = {
        {16, 4, 4, "SMT-4"}, {8, 8, 1, "off"},     {8, 3, 2, "SMT-2"},
        {8, 0, 0, "unknown"}, {8, -999, 0, "unknown"}, {8, 1, 8, "SMT-8"},
        {64, 8, 8, "SMT-8"},  {6, 1, 6, "unknown"},    {17, 2, 8, "SMT-8"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(smt_mode_of(c.cpus, c.active), c.smt) << c.cpus << "/" << c.active;
        EXPECT_STREQ(smt_text(smt_mode_of(c.cpus, c.active)), c.text);
    }
}

TEST_F(lpar_test, read_at_most_once_per_interval_and_never_again_after_a_failed_open)
{
    lparcfg_file("purr=1000\nshared_processor_mode=1\n");
    ASSERT_EQ(proc_lparcfg(), 1);
    lparcfg_file("purr=1800\nshared_processor_mode=1\n");
    next_interval();
    ASSERT_EQ(proc_lparcfg(), 1);
    // The change is kept here, before the file grows to 5000, so that it can be compared with the
    // record after a second call in the same interval. A fresh read there would give 3200 too
    // early.
    int64_t diff = lparcfg.purr_diff;
    lparcfg_file("purr=5000\nshared_processor_mode=1\n");
    ASSERT_EQ(proc_lparcfg(), 1);   // same interval: the same record
    EXPECT_EQ(diff, 800);
    EXPECT_EQ(lparcfg.purr_diff, 800);
    next_interval();
    proc_lparcfg();
    EXPECT_EQ(lparcfg.purr_diff, 3200);

    // A machine without the file: not tried again.
    lpar_reset();
    temp_tree empty;
    // The partition record was reset just above because the history matters: a file that has been
    // read once is tried again after a failure, as the next test shows, while a run whose first
    // open fails gives up on it.
    setenv("KELP_ROOT", empty.root.c_str(), 1);
    proc_init();
    EXPECT_EQ(proc_lparcfg(), 0);
    EXPECT_STREQ(errorstr, "failed to open - /proc/ppc64/lparcfg");
    // The file now exists and a new interval has begun, yet the result stays 0 and purr is not
    // filled in. The failed first open decides for the rest of the run.
    empty.write("proc/ppc64/lparcfg", "purr=1\n");
    next_interval();
    EXPECT_EQ(proc_lparcfg(), 0);
    EXPECT_EQ(lparcfg.purr, 0);
}

TEST_F(lpar_test, file_unreadable_mid_run_gives_no_rates_then_is_read_again)
{
    lparcfg_file("purr=1000\nshared_processor_mode=1\ncmo_enabled=1\ncmo_faults=10\n");
    proc_lparcfg();
    // The clock of the first reading is pinned to 100.0, so the read made 2 seconds later stands
    // at exactly 102.0, the time checked at the end of the test.
    p->read[SEC_LPAR].time = 100.0;
    next_interval();
    lparcfg_file("purr=1800\nshared_processor_mode=1\ncmo_enabled=1\ncmo_faults=30\n");
    lpar_read_after(2.0);
    EXPECT_EQ(lparcfg.purr_diff, 800);

    // Unreadable, or empty: no partition data in that interval and no changes
    // kept from before it.
    for (bool empty : {false, true}) {
        // A file that is empty and one that is gone must act alike. Both passes run one after the
        // other, so the last good read is two intervals old when the file returns.
        next_interval();
        if (empty)
            lparcfg_file("");
        else
            tree.remove("proc/ppc64/lparcfg");
        EXPECT_EQ(proc_lparcfg(), 0) << empty;
        EXPECT_EQ(proc_lparcfg(), 0) << "once per interval";
        EXPECT_EQ(lpar_available(), 0);
        EXPECT_EQ(lparcfg.purr_diff, 0);
        EXPECT_EQ(lparcfg.cmo_faults_diff, 0);
        // An elapsed time of 0 tells the users of this section that there is nothing to divide by,
        // which goes with the changes being cleared to 0.
        EXPECT_EQ(reading_elapsed(SEC_LPAR), 0.0);
    }
    // Back: the change since the last good read, over the time since it.
    next_interval();
    lparcfg_file("purr=4200\nshared_processor_mode=1\ncmo_enabled=1\ncmo_faults=90\n");
    ASSERT_EQ(proc_lparcfg(), 1);
    // The base is the last good read, not the cleared record: 4200 - 1800 = 2400 for purr and 90 -
    // 30 = 60 for the faults.
    EXPECT_EQ(lparcfg.purr_diff, 2400);
    EXPECT_EQ(lparcfg.cmo_faults_diff, 60);
    EXPECT_GT(reading_elapsed(SEC_LPAR), 0.0);
    // The previous snapshot still carries 102.0 across the two failed intervals, so the rate
    // divides by the same span that the change covers.
    EXPECT_EQ(q->read[SEC_LPAR].time, 102.0);
}

TEST_F(lpar_test, header_uses_the_start_up_reading)
{
    // First sample, then the header, then the loop: the first interval's
    // change spans the time since the start-up reading, as its rate does.
    lparcfg_file("purr=1000\nshared_processor_mode=1\n");
    proc_lparcfg();
    // Taken before switcher() swaps the snapshots, since p points to the other one afterwards.
    double start = p->read[SEC_LPAR].time;
    switcher();
    // The file changes between the first sample and the header so that a second read would show:
    // purr would be 1500, and the first loop change 2000 instead of 2500.
    lparcfg_file("purr=1500\nshared_processor_mode=1\n");
    memzms_header(out.f);
    lpar_header(out.f);
    EXPECT_EQ(lparcfg.purr, 1000) << "the header read the file again";
    lpar_loop_start();
    lparcfg_file("purr=3500\nshared_processor_mode=1\n");
    proc_lparcfg();
    EXPECT_EQ(lparcfg.purr_diff, 2500);
    EXPECT_EQ(q->read[SEC_LPAR].time, start);
    EXPECT_EQ(lparcfg.timebase, -1);
}

TEST_F(lpar_test, timebase_from_cpuinfo)
{
    // The search leaves out the last line, which is why the texts that are meant to succeed have
    // one more line after the timebase. A missing key and a value that is not a number both give
    // 0.
    struct {
        const char *text;
        int64_t timebase;
    } cases[] = {
        {"processor : 0\ntimebase : 512000000\nplatform : pSeries\n", 512000000},
        {"timebase  :   7\nx\n", 7},
        {"processor : 0\ntimebase : 512000000\n", 0},   // the last line is not looked at
        {"timebase : many\nx\n", 0},
        {"processor : 0\nplatform : pSeries\n", 0},
    };
    for (const auto &c : cases) {
        text_lines t(c.text);
        EXPECT_EQ(timebase_of(t.line.data(), t.count()), c.timebase) << c.text;
    }

    put("proc/cpuinfo", fixture("lpar_shared/proc/cpuinfo"));   // tab-separated
    // -1 marks the timebase as not looked up yet. The first call does the lookup and returns 1;
    // the second finds it done and returns 0.
    lparcfg.timebase = -1;
    EXPECT_EQ(lpar_timebase(), 1);
    EXPECT_EQ(lparcfg.timebase, 512000000);
    EXPECT_EQ(lpar_timebase(), 0);   // once per run
}

TEST_F(lpar_test, physical_cpu_has_no_division_without_a_divisor)
{
    // 409600000 / 512000000 is 0.8 timebase-seconds of purr, and over 2 seconds that is 0.4 of a
    // CPU. A zero or negative divisor, or a negative change, gives 0 instead.
    EXPECT_DOUBLE_EQ(lpar_per_second(409600000, 512000000, 2.0), 0.4);
    EXPECT_EQ(lpar_per_second(409600000, 0, 2.0), 0.0);
    EXPECT_EQ(lpar_per_second(409600000, -1, 2.0), 0.0);
    EXPECT_EQ(lpar_per_second(409600000, 512000000, 0.0), 0.0);
    EXPECT_EQ(lpar_per_second(-409600000, 512000000, 2.0), 0.0);   // went backwards
}

// Two reads of the shared fixture, 0.8 timebase-seconds of purr apart.
void two_shared_reads(lpar_mem_fixture &t)
{
    t.put("proc/cpuinfo", fixture("lpar_shared/proc/cpuinfo"));
    t.lparcfg_file(fixture("lpar_shared/proc/ppc64/lparcfg"));
    proc_lparcfg();
    p->read[SEC_LPAR].time = 100.0;
    t.next_interval();
    // The second file is put in place but not read, so the caller decides when and how the second
    // reading happens. The timebase is set back to -1 for the same reason: the code under test has
    // to look it up.
    t.lparcfg_file(fixture("lpar_shared_next/proc/ppc64/lparcfg"));
    lparcfg.timebase = -1;
}

TEST_F(lpar_test, header_host_name_is_written_as_data)
{
    // Both "=" and the comma become "_". A comma would add a column to the line, and a leading "="
    // would be taken for a formula by a spreadsheet.
    snprintf(hostname, sizeof hostname, "%s", "=ho,st");
    lpar_header_line(out.f);
    EXPECT_EQ(out.text().rfind("LPAR,Shared CPU LPAR Stats _ho_st,PhysicalCPU,capped,", 0), 0u)
        << out.text();
}

TEST_F(lpar_test, lpar_lines_of_shared_dedicated_and_modeless_partitions)
{
    two_shared_reads(*this);
    // The header is written before the second read, the order of a real run. In the data line the
    // entitled capacity of 50 is shown as 0.5, so capacities are kept in hundredths of a CPU, but
    // the pool capacity stays 1600.
    lpar_header(out.f);
    lpar_read_after(2.0);
    section_lpar();
    EXPECT_EQ(out.text(),
              "LPAR,Shared CPU LPAR Stats host1,PhysicalCPU,capped,shared_processor_mode,"
              "system_potential_processors,system_active_processors,pool_capacity,MinEntCap,"
              "partition_entitled_capacity,partition_max_entitled_capacity,MinProcs,Logical CPU,"
              "partition_active_processors,partition_potential_processors,capacity_weight,"
              "unallocated_capacity_weight,BoundThrds,MinMem,unallocated_capacity,pool_idle_time\n"
              "LPAR,T0002, 0.400000,0,1,16,16,1600,0.1,0.5,4.0,1,8,2,4,128,0,1,2048,0,"
              "2001024000000\n");

    // The dedicated partition gets neither header nor data. The modeless one does get the header,
    // but still no LPAR,T line.
    struct {
        const char *tree;
        bool header;
    } others[] = {{"lpar_dedicated", false}, {"lpar_nomode", true}};
    for (const auto &o : others) {
        memfile m;
        lpar_reset();
        lparcfg_file(fixture(std::string(o.tree) + "/proc/ppc64/lparcfg"));
        // lpar_header takes its stream as an argument while section_lpar writes to the global fp,
        // so both have to be pointed at this buffer.
        fp = m.f;
        lpar_header(m.f);
        next_interval();
        section_lpar();
        std::string text = m.text();
        EXPECT_EQ(text.rfind("LPAR,Shared CPU LPAR Stats host1,", 0) == 0, o.header) << o.tree;
        EXPECT_EQ(text.find("LPAR,T"), std::string::npos) << o.tree;
    }
    // m is gone after each pass, so fp must not be left pointing at its stream.
    fp = out.f;
}

// The curses screen is a member, so it exists before SetUp makes the pad and is still there when
// TearDown deletes it.
struct lpar_pad : lpar_test {
    curses_screen screen{30, 160};
    WINDOW *pad = nullptr;
    void SetUp() override
    {
        lpar_test::SetUp();
        pad = newpad(11, 150);
    }
    void TearDown() override
    {
        delwin(pad);
        lpar_test::TearDown();
    }
    std::string row(int r)
    {
        std::string s = row_text(pad, r, 150);
        // Trailing blanks are cut. On a blank row find_last_not_of returns npos, npos + 1 wraps to
        // 0, and the whole string is erased, so such a row compares equal to "".
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(lpar_pad, rows_of_a_shared_partition)
{
    two_shared_reads(*this);
    // two_shared_reads left the timebase at -1, and with that value the CPU row would show the
    // message about a zero purr field.
    lpar_timebase();
    // While first is 1 the CPU row asks the user to wait, even with good data, and the draw clears
    // the flag. The next draw shows the figures.
    int first = 1;
    draw_lpar(pad, lparcfg, proc_lparcfg(), 2.0, &first);
    EXPECT_EQ(row(0).substr(0, 12), " LPAR Stats ");
    EXPECT_EQ(row(1), "LPAR=7  SerialNumber=CV,0221A2B3C  Type=CV,8842-H2X");
    EXPECT_EQ(row(2), "Flags:      Shared-CPU=true   Capped=false   SMT-mode=SMT-4");
    EXPECT_EQ(row(3), "Systems CPU Pool= 1600.00          Active=   16.00    Total=   16.00");
    EXPECT_EQ(row(4), "LPARs CPU    Min=    0.10     Entitlement=    0.50      Max=    4.00");
    EXPECT_EQ(row(5), "Virtual CPU  Min=    1.00          VP Now=    2.00      Max=    4.00");
    EXPECT_EQ(row(6), "Memory       Min= unknown             Now= 2048.00      Max= 8192.00");
    EXPECT_EQ(row(7), "Other     Weight=  128.00   UnallocWeight=    0.00 Capacity=    0.01");
    EXPECT_EQ(row(8), "      BoundThrds=    1.00 UnallocCapacity=    0.00  Increment");
    EXPECT_EQ(row(9), "Please wait gathering data");
    EXPECT_EQ(first, 0);

    draw_lpar(pad, lparcfg, 1, 2.0, &first);
    // Pool idle time is worked out like the CPU use: 1024000000 / 512000000 / 2 = 1.00.
    EXPECT_EQ(row(9), "Physical CPU use=   0.400    PoolIdleTime=    1.00    [timebase=512000000]");
}

TEST_F(lpar_pad, physical_cpu_row_states_and_the_failure_rows)
{
    lparcfg_info l{};
    l.timebase = 512000000;
    l.purr_diff = 409600000;
    // There is a pool idle value but nothing saved from before it, so that field is left blank
    // while the CPU use beside it is still shown.
    l.pool_idle_time = 5;
    int first = 0;
    draw_lpar(pad, l, 1, 2.0, &first);   // no earlier pool idle value
    EXPECT_EQ(row(9), "Physical CPU use=   0.400                             [timebase=512000000]");

    // A purr that did not change, a timebase of 0 and one of -1 all bring the computed CPU use to
    // 0, and they share one message.
    struct {
        int64_t purr_diff, timebase;
    } zero[] = {{0, 512000000}, {409600000, 0}, {409600000, -1}};
    for (const auto &z : zero) {
        l.purr_diff = z.purr_diff;
        l.timebase = z.timebase;
        first = 1;
        draw_lpar(pad, l, 1, 2.0, &first);
        EXPECT_EQ(row(9), "lparcfg: purr field always zero, upgrade to SLES9+sp1 or RHEL4+u1");
        // The flag stays set when there was no usable CPU figure, so the wait message is still to
        // come once real data arrives.
        EXPECT_EQ(first, 1);
    }

    // A zero as third argument means that the file could not be read. Row 9 held the message from
    // the loop above and has to be blank now.
    draw_lpar(pad, l, 0, 2.0, &first);
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "Reading data from /proc/ppc64/lparcfg failed");
    EXPECT_EQ(row(3), "Either run as the root user or");
    EXPECT_EQ(row(4), "as the root user run: chmod ugo+r /proc/ppc64/lparcfg");
    EXPECT_EQ(row(9), "");
}

TEST_F(lpar_test, physical_cpu_text_of_the_cpu_pad)
{
    char text[80];
    two_shared_reads(*this);
    // The second file is still unread here, so the reading takes place inside this call too. It
    // returns 0 and gives no text; the text comes with the next call.
    EXPECT_EQ(lpar_phys_cpu_text(text, sizeof text, 2.0), 0);   // looks the timebase up
    EXPECT_EQ(lparcfg.timebase, 512000000);
    ASSERT_EQ(lpar_phys_cpu_text(text, sizeof text, 2.0), 1);
    EXPECT_STREQ(text, " Phys. CPU used:   0.40 ");

    // The call below is in the same interval, so the file is not read again and the 0 set here
    // stays. The result is still 1, because there is a text to show.
    lparcfg.purr_diff = 0;
    ASSERT_EQ(lpar_phys_cpu_text(text, sizeof text, 2.0), 1);
    EXPECT_STREQ(text, " Phys. CPU used: <not available>");

    lpar_reset();
    lparcfg_file(fixture("lpar_dedicated/proc/ppc64/lparcfg"));
    // With the timebase already known, the 0 below comes from the partition being dedicated and
    // not from a first lookup.
    lparcfg.timebase = 512000000;
    EXPECT_EQ(lpar_phys_cpu_text(text, sizeof text, 2.0), 0);
}

} // namespace
