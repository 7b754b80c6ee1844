// /proc/stat texts of several layouts and sizes into CPU and kernel counters.
#include "cpu_test_util.h"

namespace {

struct parse_case {
    const char *name;
    std::string text;
    int cpus;
    int stat8;
    int64_t total[8];   // user (with nice), sys, wait, idle, irq, softirq, steal, nice
    int last;           // index of the per-CPU record checked
    int64_t cpu[4];     // user, sys, wait, idle of that record
    int64_t kernel[6];   // intr, ctxt, btime, processes, running, blocked
};

std::string many_cpus(int n, size_t intr_values)
{
    std::string s = "cpu  1000 10 200 5000 30 1 2 3 0 0\n";
    for (int i = 0; i < n; i++)
        s += "cpu" + std::to_string(i) + " " + std::to_string(i) + " 1 " + std::to_string(2 * i) +
             " 90000 7 0 0 0 0 0\n";
    s += "intr 123456789";
    for (size_t i = 0; i < intr_values; i++)
        s += " " + std::to_string(i % 1000);
    s += "\nctxt 11\nbtime 22\nprocesses 33\nprocs_running 44\nprocs_blocked 55\n";
    return s;
}

std::vector<parse_case> parse_cases()
{
    const int64_t none = -1;
    return {
        {"four_cpus_six_kernel_lines", stat_text(4, "100 20 30 400 50 6 7 8", kernel_tail), 4, 8,
         {120, 30, 50, 400, 6, 7, 8, 20}, 3, {120, 30, 50, 400}, {1000, 2000, 3000, 4000, 5, 6}},
        {"page_layout",
         "cpu  1 2 3 4\ncpu0 1 2 3 4\ncpu1 5 6 7 8\npage 9 9\nswap 9 9\nintr 77 1\n"
         "disk_io: (3,0):(1,1,1,1,1)\nctxt 88\nbtime 99\nprocesses 111\nprocs_running 2\n"
         "procs_blocked 3\n",
         2, 4, {3, 3, 0, 4, 0, 0, 0, 2}, 1, {11, 7, 0, 8}, {77, 88, 99, 111, 2, 3}},
        // No steal value: the whole run falls back to four values, so wait is 0.
        {"seven_values", stat_text(2, "10 1 20 300 40 5 6", kernel_tail), 2, 7,
         {11, 20, 0, 300, 0, 0, 0, 1}, 1, {11, 20, 0, 300}, {1000, 2000, 3000, 4000, 5, 6}},
        {"ten_values_guest", stat_text(1, "10 1 20 300 40 5 6 7 99 98", kernel_tail), 1, 8,
         {11, 20, 40, 300, 5, 6, 7, 1}, 0, {11, 20, 40, 300}, {1000, 2000, 3000, 4000, 5, 6}},
        {"three_digit_cpu_numbers", many_cpus(130, 10), 130, 8, {1010, 200, 30, 5000, 1, 2, 3, 10},
         129, {130, 258, 7, 90000}, {123456789, 11, 22, 33, 44, 55}},
        // About 20 KB: well past a 4 KB read, the kernel lines at the very end.
        {"twenty_kilobytes", many_cpus(192, 4000), 192, 8, {1010, 200, 30, 5000, 1, 2, 3, 10},
         191, {192, 382, 7, 90000}, {123456789, 11, 22, 33, 44, 55}},
        {"no_kernel_lines", stat_text(2, "1 2 3 4 5 6 7 8"), 2, 8, {3, 3, 5, 4, 6, 7, 8, 2}, 1,
         {3, 3, 5, 4}, {none, none, none, none, none, none}},
        // Read as the kernel's "%lld" text would be: saturated, sign kept.
        {"huge_and_negative_values",
         "cpu  99999999999999999999 0 -3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\n" + std::string(kernel_tail),
         1, 8, {INT64_MAX, -3, 5, 4, 6, 7, 8, 0}, 0, {3, 3, 5, 4}, {1000, 2000, 3000, 4000, 5, 6}},
        // Carriage returns, vertical tabs and form feeds are blanks, as for strtoll.
        {"other_blanks",
         "cpu  1\r2\v3\f4 \r 5 \v\f6 7\r\r8\ncpu0\r1 2 3 4 5 6 7 8\n" + std::string(kernel_tail), 1,
         8, {3, 3, 5, 4, 6, 7, 8, 2}, 0, {3, 3, 5, 4}, {1000, 2000, 3000, 4000, 5, 6}},
        {"short_cpu_line", "cpu  1 2 3 4 5 6 7 8\ncpu0 9 1\n" + std::string(kernel_tail), 1, 8,
         {3, 3, 5, 4, 6, 7, 8, 2}, 0, {10, 0, 0, 0}, {1000, 2000, 3000, 4000, 5, 6}},
        // More CPUs than kept: the first 2048 are read, the kernel lines still found.
        {"over_capacity", many_cpus(CPU_MAX + 5, 3), CPU_MAX, 8,
         {1010, 200, 30, 5000, 1, 2, 3, 10}, CPU_MAX - 1,
         {CPU_MAX, 2 * (CPU_MAX - 1), 7, 90000}, {123456789, 11, 22, 33, 44, 55}},
    };
}

struct cpu_parse : cpu_fixture, ::testing::WithParamInterface<parse_case> {};

TEST_P(cpu_parse, fills_the_records_and_kernel_counters)
{
    const parse_case &c = GetParam();
    if (std::string(c.name) == "twenty_kilobytes") {
        ASSERT_GT(c.text.size(), 20000u);
    }
    stat(c.text);
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    EXPECT_EQ(cpus, c.cpus);
    EXPECT_EQ(stat8, c.stat8);
    const cpu_stat &t = p->cpu_total;
    int64_t total[8] = {t.user, t.sys, t.wait, t.idle, t.irq, t.softirq, t.steal, t.nice};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(total[i], c.total[i]) << "total field " << i;
    const cpu_stat &r = p->cpuN[c.last];
    int64_t one[4] = {r.user, r.sys, r.wait, r.idle};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(one[i], c.cpu[i]) << "CPU field " << i;
    int64_t got[6] = {t.intr, t.ctxt, t.btime, t.procs, t.running, t.blocked};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(got[i], c.kernel[i]) << "kernel counter " << i;
}

INSTANTIATE_TEST_SUITE_P(texts, cpu_parse, ::testing::ValuesIn(parse_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(cpu_fixture, four_value_form_holds_for_the_whole_run)
{
    stat(stat_text(1, "10 1 20 300 40 5 6", kernel_tail));
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    ASSERT_EQ(stat8, 7);
    proc_new_interval();
    stat(stat_text(1, "10 1 20 300 40 5 6 7", kernel_tail));   // now eight values
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    EXPECT_EQ(stat8, 7);
    EXPECT_EQ(p->cpuN[0].wait, 0);
    EXPECT_EQ(p->cpuN[0].steal, 0);
}

TEST_F(cpu_fixture, parses_once_per_read_and_relocates_kernel_lines_when_cpus_change)
{
    stat(stat_text(2, "1 2 3 4 5 6 7 8", kernel_tail));
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    p->cpu_total.ctxt = 0;
    proc_cpu();   // same text: not parsed again
    EXPECT_EQ(p->cpu_total.ctxt, 0);

    // Two CPUs more push the kernel lines down by two.
    proc_new_interval();
    stat(stat_text(4, "1 2 3 4 5 6 7 8", kernel_tail));
    old_cpus = cpus;
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    EXPECT_EQ(cpus, 4);
    EXPECT_EQ(p->cpu_total.intr, 1000);
    EXPECT_EQ(p->cpu_total.blocked, 6);
}

TEST_F(cpu_fixture, count_change_in_an_unparsed_interval_still_relocates)
{
    first_sample(stat_text(2, "1 2 3 4 5 6 7 8", kernel_tail));
    // The count changes while no section parses /proc/stat.
    interval(stat_text(3, "1 2 3 4 5 6 7 8", kernel_tail), [] {});
    interval(stat_text(3, "1 2 3 4 5 6 7 8", kernel_tail), [] {
        proc_read(PROC_STAT);
        proc_cpu();
    });
    EXPECT_EQ(q->cpu_total.ctxt, 2000);
    EXPECT_EQ(q->cpu_total.blocked, 6);
}

TEST_F(cpu_fixture, count_keeps_its_value_when_line_one_is_not_a_cpu)
{
    stat(stat_text(3, "1 2 3 4"));
    get_cpu_cnt();
    ASSERT_EQ(cpus, 3);
    proc_new_interval();
    stat("cpu  1 2 3 4\nintr 5\n");
    get_cpu_cnt();
    EXPECT_EQ(cpus, 3);
    proc_read(PROC_STAT);
    proc_cpu();   // the total line alone is a failed read: the old lines stay
    EXPECT_EQ(p->cpuN[2].user, 3);
}

// Numbers of every length from 1 to 21 digits, signs and leading zeros, read as
// strtoll reads them (saturated), at every alignment in the buffer.
TEST_F(cpu_fixture, numbers_read_like_strtoll)
{
    std::srand(12345);
    std::string text = "cpu  1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\n";
    std::vector<std::string> words;
    for (int line = 0; line < 400; line++) {
        text += "cpu" + std::to_string(line + 1);
        for (int v = 0; v < 8; v++) {
            int len = 1 + std::rand() % 21;
            std::string w = std::rand() % 13 == 0 ? "-" : (std::rand() % 17 == 0 ? "+" : "");
            for (int d = 0; d < len; d++)
                w += (char)('0' + std::rand() % 10);
            words.push_back(w);
            text += std::string(1 + std::rand() % 2, ' ') + w;
        }
        text += "\n";
    }
    stat(text);
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    ASSERT_EQ(cpus, 401);
    for (int line = 0; line < 400; line++) {
        long long v[8];
        for (int i = 0; i < 8; i++)
            v[i] = strtoll(words[line * 8 + i].c_str(), nullptr, 10);
        const cpu_stat &r = p->cpuN[line + 1];
        EXPECT_EQ(r.user, (int64_t)((uint64_t)v[0] + (uint64_t)v[1])) << line;
        int64_t got[7] = {r.nice, r.sys, r.idle, r.wait, r.irq, r.softirq, r.steal};
        int64_t want[7] = {v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
        for (int i = 0; i < 7; i++)
            ASSERT_EQ(got[i], want[i]) << "line " << line << " value " << i;
    }
}

TEST_F(cpu_fixture, unreadable_stat_repeats_the_previous_values)
{
    reread = 1;   // reopened every read, so removing the file is seen
    first_sample(stat_text(2, "100 0 100 800 0 0 0 0", kernel_tail));
    interval(stat_text(2, "200 0 200 1600 0 0 0 0", kernel_tail), [] {
        proc_read(PROC_STAT);
        proc_cpu();
    });
    unlink((tree.root + "/proc/stat").c_str());
    old_cpus = cpus;
    get_cpu_cnt();
    proc_read(PROC_STAT);
    proc_cpu();
    // The interval shows no ticks (all idle), not a jump back two intervals.
    cpu_share s = cpu_percent(p->cpu_total, q->cpu_total);
    EXPECT_DOUBLE_EQ(s.idle, 100.0);
    EXPECT_EQ(p->cpu_total.ctxt, q->cpu_total.ctxt);
    EXPECT_EQ(p->cpuN[1].user, 200);
    reread = 0;
}

} // namespace
