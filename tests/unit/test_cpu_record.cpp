// CPU lines of the recording file from pairs of snapshots.
#include <climits>
#include <cmath>
#include <vector>

#include "cpu_test_util.h"

namespace {

// Counters without an argument stay zero, so the four given are all the ticks of a record and each
// share is one delta over the sum of four.
cpu_stat ticks(int64_t user, int64_t sys, int64_t wait, int64_t idle)
{
    cpu_stat c{};
    c.user = user;
    c.sys = sys;
    c.wait = wait;
    c.idle = idle;
    return c;
}

// The deltas can be checked by hand. The first CPU moves by 100, 50, 10 and 840 ticks, 1000 in
// all, giving 10.0, 5.0, 1.0 and 84.0. The second moves by 1 and 2 ticks, which tests rounding of
// thirds. The total moves by 1003, so its idle share is 840/1003, or 83.7.
struct cpu_record : cpu_fixture {
    data now{}, before{};
    void SetUp() override
    {
        cpu_fixture::SetUp();
        before.cpuN[0] = ticks(100, 50, 10, 840);
        now.cpuN[0] = ticks(200, 100, 20, 1680);
        before.cpuN[1] = ticks(0, 0, 0, 0);
        now.cpuN[1] = ticks(1, 2, 0, 0);
        before.cpu_total = ticks(100, 50, 10, 840);
        now.cpu_total = ticks(201, 102, 20, 1680);
    }
};

TEST_F(cpu_record, known_pair_gives_exact_lines_and_updates_peaks)
{
    cpu_record_pass(out.f, now, before, 2, "T0007");
    EXPECT_EQ(out.text(), "CPU001,T0007,10.0,5.0,1.0,84.0\n"
                          "CPU002,T0007,33.3,66.7,0.0,0.0\n"
                          "CPU_ALL,T0007,10.1,5.2,1.0,83.7,,2\n");
    EXPECT_EQ(cpu_peak[1], 14.0);   // 2 * (5/2 + 10/2 + 1/2)
    // Each share is halved and cut to a whole number before adding: 33.3 gives 16 and 66.7 gives
    // 33, so the peak is 2 * 49, not 100.
    EXPECT_EQ(cpu_peak[2], 98.0);
}

TEST_F(cpu_record, rrd_mode_writes_update_commands_only)
{
    show_rrd = 1;
    cpu_record_pass(out.f, now, before, 2, "1700000000");
    // The rrd file names count CPUs from 0, while the recording lines and the peak index count
    // from 1.
    EXPECT_EQ(out.text(), "rrdtool update cpu00.rrd 1700000000:10.0:5.0:1.0:84.0\n"
                          "rrdtool update cpu01.rrd 1700000000:33.3:66.7:0.0:0.0\n"
                          "rrdtool update cpu.rrd 1700000000:10.1:5.2:1.0:83.7\n");
    EXPECT_EQ(cpu_peak[1], 0.0);
}

TEST_F(cpu_record, raw_mode_writes_tick_deltas_with_one_header_pair)
{
    show_raw = 1;
    // The user counter includes nice, and raw mode takes it out again: 100 user ticks less 20 nice
    // ticks are written as 80. The total has no nice ticks and keeps its 101.
    before.cpuN[0].nice = 10;
    now.cpuN[0].nice = 30;
    now.cpuN[0].irq = 4;
    now.cpuN[0].softirq = 5;
    now.cpuN[0].steal = 6;
    cpu_record_pass(out.f, now, before, 1, "T0001");
    // A second pass must add data lines only; the header pair belongs to the first.
    cpu_record_pass(out.f, now, before, 1, "T0002");
    EXPECT_EQ(out.text(), "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                          "CPUTICKS001,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                          "CPUTICKS001,T0001,80,50,10,840,20,4,5,6\n"
                          "CPUTICKS_ALL,T0001,101,52,10,840,0,0,0,0\n"
                          "CPUTICKS001,T0002,80,50,10,840,20,4,5,6\n"
                          "CPUTICKS_ALL,T0002,101,52,10,840,0,0,0,0\n");
}

struct bad_counters {
    const char *name;
    cpu_stat before, now;
    const char *line;
};

TEST_F(cpu_record, odd_counters_never_give_a_share_outside_0_to_100)
{
    // A zero delta in every counter means idle, but deltas that merely cancel (+5 and -5) or sum
    // below zero give four zeros. In the last case the unsigned difference from INT64_MAX to
    // INT64_MIN is 1, a single user tick, hence 100.0.
    const bad_counters cases[] = {
        {"no ticks", ticks(5, 5, 5, 5), ticks(5, 5, 5, 5), "0.0,0.0,0.0,100.0"},
        {"idle went back", ticks(10, 10, 10, 1000), ticks(20, 20, 20, 500), "0.0,0.0,0.0,0.0"},
        {"all went back", ticks(100, 100, 100, 100), ticks(50, 50, 50, 50), "0.0,0.0,0.0,0.0"},
        {"up and down cancel", ticks(100, 100, 0, 0), ticks(105, 95, 0, 0), "0.0,0.0,0.0,0.0"},
        {"jump to the top", ticks(0, 0, 0, 0), ticks(INT64_MAX, 0, 0, 0), "0.0,0.0,0.0,0.0"},
        {"wrap through the sign", ticks(INT64_MAX, 0, 0, 0), ticks(INT64_MIN, 0, 0, 0),
         "100.0,0.0,0.0,0.0"},
    };
    for (const auto &c : cases) {
        memfile m;
        data a{}, b{};
        // The CPU and the total get the same pair, so one expected text serves both lines.
        b.cpuN[0] = b.cpu_total = c.before;
        a.cpuN[0] = a.cpu_total = c.now;
        cpu_record_pass(m.f, a, b, 1, "T0001");
        EXPECT_EQ(m.text(), std::string("CPU001,T0001,") + c.line + "\nCPU_ALL,T0001," + c.line +
                                ",,1\n")
            << c.name;
    }
}

TEST_F(cpu_record, header_lines_carry_the_run_name)
{
    cpus = 2;
    cpu_headers(out.f);
    EXPECT_EQ(out.text(), "CPU001,CPU 1 box1,User%,Sys%,Wait%,Idle%\n"
                          "CPU002,CPU 2 box1,User%,Sys%,Wait%,Idle%\n"
                          "CPU_ALL,CPU Total box1,User%,Sys%,Wait%,Idle%,Busy,CPUs\n");
}

TEST_F(cpu_fixture, run_name_is_never_a_format)
{
    // Copied through "%s" so the directives land in run_name as plain characters. If the header
    // code used the name as a format, %n would write through an argument that was not passed.
    snprintf(run_name, sizeof run_name, "%s", "%s%n%d");
    cpus = 1;
    cpu_headers(out.f);
    EXPECT_EQ(out.text(), "CPU001,CPU 1 %s%n%d,User%,Sys%,Wait%,Idle%\n"
                          "CPU_ALL,CPU Total %s%n%d,User%,Sys%,Wait%,Idle%,Busy,CPUs\n");
}

TEST_F(cpu_fixture, cpu_count_changes_write_headers_once_and_numbered_reconfig_lines)
{
    auto pass = [] { section_cpu(); };
    first_sample(stat_text(4, "100 0 100 800"));
    // CPUs 5 and 6 appear for the first time here, so their headers are due now; the second rise
    // to 6 must not repeat them.
    interval(stat_text(6, "200 0 200 1600"), pass);   // 4 -> 6
    interval(stat_text(4, "300 0 300 2400"), pass);   // 6 -> 4
    interval(stat_text(6, "400 0 400 3200"), pass);   // 4 -> 6
    // User and sys each gain 100 ticks and idle none, which gives the 50.0 and 50.0 expected for
    // T0004.
    interval(stat_text(6, "500 0 500 3200"), pass);   // ticks move, no change

    std::string text = out.text();
    EXPECT_EQ(count_lines(text, "CPU005,CPU"), 1);
    EXPECT_EQ(count_lines(text, "CPU006,CPU"), 1);
    EXPECT_EQ(count_lines(text, "CPU004,CPU"), 0);
    // One heading plus one line for each of the three changes.
    EXPECT_EQ(count_lines(text, "BBBR"), 4);
    auto at = [&](const char *line) { return text.find(line); };
    EXPECT_LT(at("CPU006,CPU 6 box1,User%,Sys%,Wait%,Idle%\n"), at("BBBR,0,Reconfig,action,old,new\n"));
    EXPECT_LT(at("BBBR,0,Reconfig,action,old,new\n"), at("BBBR,001,T0001,cpuchg,4,6\n"));
    EXPECT_LT(at("BBBR,001,T0001,cpuchg,4,6\n"), at("BBBR,002,T0002,cpuchg,6,4\n"));
    EXPECT_LT(at("BBBR,002,T0002,cpuchg,6,4\n"), at("BBBR,003,T0003,cpuchg,4,6\n"));
    // A missing line makes find return npos, the largest value, which would pass as the right side
    // of the last EXPECT_LT. This check closes that gap; the earlier lines are covered by also
    // standing on the left.
    EXPECT_NE(at("BBBR,003,T0003,cpuchg,4,6\n"), std::string::npos);
    // The intervals of a change show every CPU idle, the next one the real shares.
    for (const char *line : {"CPU_ALL,T0001,0.0,0.0,0.0,100.0,,6\n", "CPU006,T0001,0.0,0.0,0.0,100.0\n",
                             "CPU_ALL,T0002,0.0,0.0,0.0,100.0,,4\n",
                             "CPU_ALL,T0003,0.0,0.0,0.0,100.0,,6\n", "CPU_ALL,T0004,50.0,50.0,0.0,0.0,,6\n"})
        EXPECT_NE(at(line), std::string::npos) << line;
    EXPECT_EQ(max_cpus, 6);
}

} // namespace

namespace {

TEST(cpu_format, tenths_are_written_as_printf_writes_them)
{
    // Includes exact ties such as 0.25, which rounds to the even digit 0.2, and near ties such as
    // 0.35, stored slightly low and so printed as 0.3.
    std::vector<double> values = {0.0, 0.05, 0.25, 0.35, 0.75, 1.25, 2.5, 99.95, 99.99, 100.0,
                                  1.0 / 3 * 100, 2.0 / 3 * 100, 1e15};
    for (int k = 0; k <= 100000; k++)
        values.push_back(k / 1000.0);
    for (int num = 0; num <= 997; num++)   // shares of a 997-tick interval
        values.push_back((double)num / 997 * 100.0);
    unsigned seed = 12345;
    for (int i = 0; i < 100000; i++) {
        // The fixed seed and wrapping unsigned arithmetic repeat the same values on every run. The
        // nearest doubles on both sides of each four-decimal number catch rounding that is off by
        // one bit.
        seed = seed * 1103515245u + 12345u;
        double v = (double)(seed % 1000000) / 10000.0;
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 200.0));
    }
    // Large values, where the fraction of v * 10 runs out of bits.
    for (double v : {0x1.b414141414141p+49, 9e14, std::nextafter(9e14, 0.0), 9.06e14, 1e15, 4e15})
        values.push_back(v);
    // Two draws fill the mantissa, 32 bits from the first and 24 from the second, and the exponent
    // runs from 30 to 51.
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1103515245u + 12345u;
        unsigned mantissa = seed;
        seed = seed * 1103515245u + 12345u;
        values.push_back(std::ldexp(1.0 + mantissa * 0x1p-32 + (seed >> 8) * 0x1p-56,
                                    30 + (int)(seed % 22)));
    }
    // Negative values (missing counters of -1 in MB), -0.0 and ones that round to zero.
    for (size_t i = 0, n = values.size(); i < n; i += 7)
        values.push_back(-values[i]);
    // The sign survives rounding to zero, so -0.0009765625 must read -0.0, and -1e20 is beyond a
    // 64-bit integer.
    for (double v : {-0.0, -0.0009765625, -0.05, -0.05000001, -1.0, -9e14, -1e20})
        values.push_back(v);
    for (double v : values) {
        char want[64], got[64];
        snprintf(want, sizeof want, "%.1f", v);
        *format_tenths(got, v) = '\0';
        // The writers return the end of their text without a terminator, so the test stores it
        // before comparing.
        ASSERT_STREQ(got, want) << "value " << v;
        // The same for the fixed-point writer, at each of its precisions.
        for (int decimals = 1; decimals <= 3; decimals++) {
            snprintf(want, sizeof want, "%.*f", decimals, v);
            *format_fixed(got, v, decimals) = '\0';
            ASSERT_STREQ(got, want) << "value " << v << " decimals " << decimals;
        }
    }
}

} // namespace
