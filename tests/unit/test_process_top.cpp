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

TEST_F(top_test, top_headers)
{
    top_headers(out.f);
    EXPECT_EQ(out.text(), "TOP,%CPU Utilisation\n"
                          "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,"
                          "MinorFault,MajorFault,Command,Threads,IOwaitTm\n");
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
        elapsed = 1.0;
        timer = 0;
        loop = 1;
        section_top();
        EXPECT_EQ(out.text(), "") << idle_count;   // nothing to pair with yet
        std::swap(p, q);   // as switcher does

        busy.utime = 50;
        add_process(10, stat_line(10, "busy", busy), "100 50 20 5 0 30 0\n");
        add_process(11, stat_line(11, "gone", busy), "1 2 3 4 5 6\n");   // statm unreadable now
        loop = 2;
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
