// Pairing and ranking on hand-built process tables, the derived figures, the
// name filter, the state words and the TOP lines.
#include <algorithm>

#include "main/options.h"
#include "process_test_util.h"

namespace {

struct top_test : process_fixture {
    std::vector<struct topper> ranked;

    int pair(double secs, int mode = 3)
    {
        ranked.assign((size_t)std::max(p->proc_records, 1), {});
        int m = top_pair(*p, *q, ranked.data(), (int)ranked.size(), secs);
        ranked.resize((size_t)m);
        top_rank(ranked.data(), m, mode);
        return m;
    }
    std::vector<int> ranked_pids() const
    {
        std::vector<int> pids;
        for (auto &t : ranked)
            pids.push_back(p->procs[t.index].pi_pid);
        return pids;
    }
    std::string lines(double secs)
    {
        top_lines(out.f, *p, *q, ranked.data(), (int)ranked.size(), secs, "T0002");
        return out.text();
    }
};

TEST_F(top_test, pairs_by_pid_and_ranks_by_cpu_leaving_out_new_processes)
{
    set_records(*q, {proc_rec(10, "a", 100, 0), proc_rec(20, "b", 100, 0), proc_rec(30, "c", 0, 0)});
    // A different order, one ended (20), one new (40).
    set_records(*p, {proc_rec(30, "c", 300, 100), proc_rec(40, "new", 900, 0),
                     proc_rec(10, "a", 150, 0)});
    ASSERT_EQ(pair(2.0), 2);
    EXPECT_EQ(ranked_pids(), (std::vector<int>{30, 10}));
    EXPECT_EQ(ranked[0].time, 400);
    EXPECT_EQ(ranked[0].other, 2);
    EXPECT_EQ(ranked[1].time, 50);
    EXPECT_EQ(ranked[1].index, 2);
    EXPECT_EQ(ranked[1].other, 0);
}

TEST_F(top_test, only_the_current_records_of_the_previous_snapshot_are_searched)
{
    // Record 1 of q is left from an earlier, longer pass.
    set_records(*q, {proc_rec(10, "a"), proc_rec(50, "stale")});
    q->proc_records = 1;
    set_records(*p, {proc_rec(10, "a", 5), proc_rec(50, "stale", 5)});
    ASSERT_EQ(pair(1.0), 1);
    EXPECT_EQ(ranked_pids(), (std::vector<int>{10}));

    // The first interval: nothing sampled before, nothing paired.
    q->proc_records = 0;
    EXPECT_EQ(pair(1.0), 0);
}

TEST_F(top_test, many_processes_in_any_order_pair_with_their_own_sample)
{
    std::vector<procsinfo> before, now;
    for (int i = 0; i < 5000; i++)
        before.push_back(proc_rec(3 + i * 7, "p", (unsigned long)i));
    for (int i = 4999; i >= 0; i--)
        now.push_back(proc_rec(3 + i * 7, "p", (unsigned long)(i + i % 13)));
    set_records(*q, before);
    set_records(*p, now);
    ASSERT_EQ(pair(1.0), 5000);
    for (auto &t : ranked) {
        ASSERT_EQ(p->procs[t.index].pi_pid, q->procs[t.other].pi_pid);
        ASSERT_EQ(t.time, (p->procs[t.index].pi_pid - 3) / 7 % 13);
    }
    EXPECT_TRUE(std::is_sorted(ranked.begin(), ranked.end(),
                               [](auto &a, auto &b) { return a.time > b.time; }));
}

// A process is its pid and its start time: a pid used again by a new process
// starts that process's first interval, with no rate, whatever its times say.
TEST_F(top_test, a_pid_used_again_is_a_new_process)
{
    auto rec = [](int pid, unsigned long start, unsigned long utime, unsigned long stime) {
        procsinfo r = proc_rec(pid, "p", utime, stime);
        r.pi_start_time = start;
        return r;
    };
    const struct {
        const char *what;
        procsinfo before, now;
        int paired;
        double cpu, usr, sys;
    } cases[] = {
        {"same process", rec(7, 500, 1000, 200), rec(7, 500, 1100, 250), 1, 75.0, 50.0, 25.0},
        {"reused, less time", rec(7, 500, 5000, 0), rec(7, 900, 100, 2), 0, 0, 0, 0},
        {"reused, more time", rec(7, 500, 10, 0), rec(7, 900, 60000, 0), 0, 0, 0, 0},
        {"same start, times went down", rec(7, 500, 1000, 200), rec(7, 500, 900, 100), 1, 0, 0, 0},
        {"user time down, system up", rec(7, 500, 1000, 200), rec(7, 500, 990, 260), 1, 25.0, 0,
         30.0},
    };
    for (const auto &c : cases) {
        set_records(*q, {proc_rec(3, "other"), c.before});
        set_records(*p, {c.now, proc_rec(3, "other")});
        ASSERT_EQ(pair(2.0), 1 + c.paired) << c.what;
        auto it = std::find_if(ranked.begin(), ranked.end(),
                               [&](auto &t) { return p->procs[t.index].pi_pid == 7; });
        if (!c.paired) {
            EXPECT_EQ(it, ranked.end()) << c.what;
            continue;
        }
        ASSERT_NE(it, ranked.end()) << c.what;
        EXPECT_EQ(it->other, 1) << c.what;
        top_figures f = top_derive(p->procs[it->index], q->procs[it->other], it->time, 2.0);
        EXPECT_DOUBLE_EQ(f.cpu, c.cpu) << c.what;
        EXPECT_DOUBLE_EQ(f.usr, c.usr) << c.what;
        EXPECT_DOUBLE_EQ(f.sys, c.sys) << c.what;
    }

    // Two processes of one pid in the previous table (a pid used again within
    // one listing): each current process finds its own.
    set_records(*q, {rec(7, 500, 100, 0), rec(7, 900, 10, 0)});
    set_records(*p, {rec(7, 900, 30, 0)});
    ASSERT_EQ(pair(1.0), 1);
    EXPECT_EQ(ranked[0].other, 1);
    EXPECT_EQ(ranked[0].time, 20);
}

TEST_F(top_test, mode_4_ranks_by_resident_size)
{
    set_records(*q, {proc_rec(1, "a"), proc_rec(2, "b"), proc_rec(3, "c")});
    set_records(*p, {proc_rec(1, "a", 50, 0, 10), proc_rec(2, "b", 0, 0, 3000),
                     proc_rec(3, "c", 9, 0, 200)});
    pair(1.0, 4);
    EXPECT_EQ(ranked_pids(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(ranked[0].size, 3000.0);
    pair(1.0, 5);   // mode 5 ranks like mode 3
    EXPECT_EQ(ranked_pids(), (std::vector<int>{1, 3, 2}));

    struct topper a{}, b{};
    a.time = 3;
    b.time = 10;
    a.size = 7.9;
    b.size = 2.0;
    EXPECT_EQ(cpu_compare(&a, &b), 7);
    EXPECT_EQ(size_compare(&a, &b), -5);
    a.time = INT32_MIN;
    b.time = INT32_MAX;   // no overflow in the difference
    EXPECT_GT(cpu_compare(&a, &b), 0);
}

TEST_F(top_test, derived_figures_and_counters_that_went_down)
{
    procsinfo before = proc_rec(9, "x", 1000, 500);
    before.pi_minflt = 700;
    before.pi_majflt = 10;
    before.pi_delayacct_blkio_ticks = 40;
    procsinfo now = proc_rec(9, "x", 1030, 510);
    now.pi_minflt = 600;   // went down
    now.pi_majflt = 17;
    now.pi_delayacct_blkio_ticks = 46;
    top_figures f = top_derive(now, before, 40, 2.0);
    EXPECT_DOUBLE_EQ(f.cpu, 20.0);
    EXPECT_DOUBLE_EQ(f.usr, 15.0);
    EXPECT_DOUBLE_EQ(f.sys, 5.0);
    EXPECT_EQ(f.minflt, 0);
    EXPECT_EQ(f.majflt, 3);   // 3.5 truncated
    EXPECT_EQ(f.iowait, 6u);  // ticks, not per second

    set_records(*q, {before});
    set_records(*p, {now});
    pair(2.0);
    EXPECT_DOUBLE_EQ(ranked[0].io, 3.0);   // mode 5: delay ticks per second
    p->procs[0].pi_delayacct_blkio_ticks = 39;
    pair(2.0);
    EXPECT_EQ(ranked[0].io, 0.0);
    EXPECT_EQ(top_derive(p->procs[0], q->procs[0], 40, 2.0).iowait, 0u);
}

TEST_F(top_test, top_line_format_with_the_threshold_strictly_above)
{
    procsinfo a = proc_rec(42, "my,app", 100, 50, 300);
    a.statm_size = 1000;
    a.statm_trs = 20;
    a.statm_drs = 150;
    a.statm_lrs = 9;
    a.statm_share = 80;
    a.pi_majflt = 5;
    a.pi_num_threads = 4;
    procsinfo a2 = a;
    a2.pi_utime = 125;
    a2.pi_stime = 55;
    a2.pi_majflt = 25;
    a2.pi_minflt = 40;
    a2.pi_delayacct_blkio_ticks = 7;
    set_records(*q, {a, proc_rec(43, "edge", 0, 0), proc_rec(44, "idle")});
    set_records(*p, {a2, proc_rec(43, "edge", 1, 0), proc_rec(44, "idle")});
    pair(10.0);
    // edge: 1 tick in 10 s is 0.1%, exactly the threshold: not written.
    EXPECT_EQ(lines(10.0),
              "TOP,0000042,T0002,3.0,2.5,0.5,4000,1200,80,600,320,4,2,my_app,4,7\n");
}

TEST_F(top_test, top_headers_only_while_the_section_is_on)
{
    show_top = 0;
    top_headers(out.f);
    EXPECT_EQ(out.text(), "");
    show_top = 1;
    top_headers(out.f);
    EXPECT_EQ(out.text(), "TOP,%CPU Utilisation\n"
                          "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,"
                          "MinorFault,MajorFault,Command,Threads,IOwaitTm\n");
    show_top = 0;
}

TEST_F(top_test, filter_writes_matching_processes_whatever_their_cpu)
{
    set_records(*q, {proc_rec(1, "ksh"), proc_rec(2, "vim"), proc_rec(3, "bash", 0),
                     proc_rec(4, "kshd")});
    set_records(*p, {proc_rec(1, "ksh"), proc_rec(2, "vim"), proc_rec(3, "bash", 500),
                     proc_rec(4, "kshd")});
    char arg0[] = "kelp", arg1[] = "-C", arg2[] = "ksh:vi:";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    parse_options(3, argv);
    EXPECT_EQ(cmdfound, 3);
    pair(1.0);
    std::string text = lines(1.0);
    EXPECT_EQ(count_lines(text, "TOP,0000001,"), 1) << text;
    EXPECT_EQ(count_lines(text, "TOP,0000002,"), 1) << text;
    EXPECT_EQ(count_lines(text, "TOP,0000004,"), 1) << text;
    EXPECT_EQ(count_lines(text, "TOP,0000003,"), 0) << text;   // busy, but not in the filter
    free(cmdlist[0]);
}

TEST(name_filter, cmdcheck_cases)
{
    char ksh[] = "ksh", empty[] = "", vi[] = "vi";
    const struct {
        const char *what;
        std::vector<char *> list;
        int found;
        const char *name;
        int result;
    } cases[] = {
        {"prefix", {ksh}, 1, "kshell", 1},
        {"no match", {ksh}, 1, "bash", 0},
        {"shorter name", {ksh}, 1, "ks", 0},
        {"empty entry matches nothing", {ksh, empty}, 2, "bash", 0},
        {"empty entry, empty name", {empty}, 1, "", 0},
        {"gaps: only 1 and 5 set", {nullptr, ksh, nullptr, nullptr, nullptr, vi}, 6, "vim", 1},
        {"gaps, no match", {nullptr, ksh, nullptr, nullptr, nullptr, vi}, 6, "bash", 0},
        {"entries past cmdfound", {ksh, vi}, 1, "vim", 0},
    };
    for (const auto &c : cases) {
        for (auto &e : cmdlist)
            e = nullptr;
        for (size_t i = 0; i < c.list.size(); i++)
            cmdlist[i] = c.list[i];
        cmdfound = c.found;
        EXPECT_EQ(cmdcheck(c.name), c.result) << c.what;
    }
    for (auto &e : cmdlist)
        e = nullptr;
    cmdfound = 0;
}

TEST(name_filter, kelpcmd_variables_with_gaps)
{
    for (auto &e : cmdlist)
        e = nullptr;
    cmdfound = 0;
    setenv("KELPCMD1", "ksh", 1);
    setenv("KELPCMD5", "vi", 1);
    read_environment();
    unsetenv("KELPCMD1");
    unsetenv("KELPCMD5");
    EXPECT_EQ(cmdfound, 6);
    EXPECT_EQ(cmdcheck("vim"), 1);
    EXPECT_EQ(cmdcheck("ksh"), 1);
    EXPECT_EQ(cmdcheck("bash"), 0);
    for (auto &e : cmdlist) {
        free(e);
        e = nullptr;
    }
    cmdfound = 0;
}

TEST(state_words, letters_and_codes)
{
    const struct {
        char state;
        const char *word;
    } cases[] = {
        {'D', "DiskSleep"}, {'R', "Running  "}, {'S', "Sleeping "}, {'T', "Traced   "},
        {'W', "Paging   "}, {'Z', "Zombie   "}, {'X', "88"},        {'I', "73"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(get_state(c.state), c.word) << c.state;
}

TEST(file_texts, commas_and_control_characters)
{
    char out[64];
    file_name_text(out, sizeof out, "a,b\nc\x1b");
    EXPECT_STREQ(out, "a_b_c_");
}

} // namespace

namespace {

// The section over two intervals of a fixture tree, as the loop runs it: with
// few processes (statm read for all) and with many (statm read for the written).
TEST_F(top_test, section_writes_busy_processes_and_drops_those_that_ended)
{
    for (int idle_count : {0, STATM_FOR_ALL}) {
        for (int pid = 1000; pid < 1000 + idle_count; pid++)
            add_process(pid, stat_line(pid, "idle"));
        stat_values busy;
        add_process(10, stat_line(10, "busy", busy), "100 50 20 5 0 30 0\n");
        add_process(11, stat_line(11, "gone", busy), "100 50 20 5 0 30 0\n");
        process_first_sample();
        elapsed = 0.25;   // the loop's clock: rates divide by the readings' own times
        timer = 0;
        loop = 1;
        section_top();
        EXPECT_EQ(out.text(), "") << idle_count;   // nothing to pair with yet
        std::swap(p, q);   // as switcher does

        busy.utime = 5000;
        add_process(10, stat_line(10, "busy", busy), "100 50 20 5 0 30 0\n");
        add_process(11, stat_line(11, "gone", busy), "1 2 3 4 5 6\n");   // statm unreadable now
        loop = 2;
        q->read[SEC_TOP].time = reading_clock() - 100.0;   // read 100 s ago
        section_top();
        EXPECT_EQ(out.text(), "TOP,0000010,T0002,50.0,50.0,0.0,400,200,20,120,80,0,0,busy,1,0\n")
            << idle_count;
        std::swap(p, q);
        fflush(out.f);
        rewind(out.f);
        out.len = 0;
    }
}

} // namespace

namespace {

// The section's rates divide by the time between its two readings of the
// processes; an unlistable /proc gives an idle interval, and the next one the
// true rate over the time since the last good reading.
TEST_F(top_test, section_divides_by_the_time_between_its_readings)
{
    char entry[] = "busy";
    cmdlist[0] = entry;
    cmdfound = 1;   // written whatever their CPU, so idle intervals show too
    stat_values busy;
    add_process(10, stat_line(10, "busy", busy));
    process_first_sample();
    timer = 0;
    elapsed = 1.0;
    auto next = [&] {
        std::swap(p, q);
        fflush(out.f);
        rewind(out.f);
        out.len = 0;
    };

    // A snapshot that never held a reading has nothing to pair, even with
    // records left in it.
    set_records(*q, {proc_rec(10, "busy")});
    q->read[SEC_TOP].time = 0.0;
    loop = 1;
    section_top();
    EXPECT_EQ(out.text(), "");
    next();

    // Last read 100 s ago (the section was off): 10000 ticks since is 100%.
    q->read[SEC_TOP].time = reading_clock() - 100.0;
    busy.utime = 10000;
    add_process(10, stat_line(10, "busy", busy));
    loop = 2;
    section_top();
    EXPECT_EQ(out.text(), "TOP,0000010,T0002,100.0,100.0,0.0,400,200,20,120,80,0,0,busy,1,0\n");
    next();

    // /proc cannot be listed: the same records again, nothing used. (The
    // reading it repeats is put 100 s back, so the next rate is exact.)
    q->read[SEC_TOP].time = reading_clock() - 100.0;
    rename((tree.root + "/proc").c_str(), (tree.root + "/away").c_str());
    loop = 3;
    testing::internal::CaptureStdout();
    section_top();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "opendir(/proc) failed");
    EXPECT_EQ(p->proc_records, 1);
    EXPECT_EQ(out.text(), "TOP,0000010,T0003,0.0,0.0,0.0,400,200,20,120,80,0,0,busy,1,0\n");
    next();

    // Back: 5000 ticks since the last good reading, 100 s ago.
    rename((tree.root + "/away").c_str(), (tree.root + "/proc").c_str());
    busy.utime = 15000;
    add_process(10, stat_line(10, "busy", busy));
    loop = 4;
    section_top();
    EXPECT_EQ(out.text(), "TOP,0000010,T0004,50.0,50.0,0.0,400,200,20,120,80,0,0,busy,1,0\n");
}

} // namespace
