// /proc/pressure: the parser, the shares, the PRESSURE line, the section's
// readings and the pad.
#include "lpar_mem_util.h"
#include "screen/screen.h"
#include "stats/pressure/pressure.h"
#include "stats/pressure/pressure_screen.h"

namespace {

// The current kernel's cpu, memory and io files, and the same two seconds later.
void current_kernel_readings(psi_stat &a, psi_stat &b)
{
    for (int r = 0; r < 3; r++) {
        const char *name = psi_names[r];
        psi_parse(fixture(std::string("kernel_current/proc/pressure/") + name).c_str(), a.line[r]);
        psi_parse(fixture(std::string("kernel_current/later/pressure/") + name).c_str(), b.line[r]);
    }
    a.resources = b.resources = 3;
}

struct pressure_test : lpar_mem_fixture {
    void SetUp() override
    {
        lpar_mem_fixture::SetUp();
        pressure_reset();
    }
    void TearDown() override
    {
        pressure_reset();
        lpar_mem_fixture::TearDown();
    }
    // The three files of this machine's kind, from a fixture directory.
    void files_of(const std::string &dir)
    {
        for (const char *r : {"cpu", "memory", "io"})
            put(std::string("proc/pressure/") + r,
                fixture("kernel_current/" + dir + "/pressure/" + r));
    }
};

TEST_F(pressure_test, parse_cases)
{
    struct {
        const char *text;
        int kinds;
        bool some, full;
        double some_avg10, full_avg300;
        int64_t some_total, full_total;
    } cases[] = {
        {"some avg10=1.24 avg60=0.69 avg300=0.21 total=6156192\n"
         "full avg10=0.00 avg60=0.00 avg300=0.05 total=0\n",
         2, true, true, 1.24, 0.05, 6156192, 0},
        // A kernel of before cpu "full", and the irq file that has only "full".
        {"some avg10=0.00 avg60=0.00 avg300=0.05 total=3749194\n", 1, true, false, 0.0, 0, 3749194, 0},
        {"full avg10=0.00 avg60=0.00 avg300=0.00 total=12\n", 1, false, true, 0, 0.0, 0, 12},
        // Words in another order, tabs, no line end; the first line of a kind counts.
        {"some\ttotal=7 avg300=1.00 avg10=2.50\nsome avg10=9.00 total=9", 1, true, false, 2.5, 0, 7, 0},
        // Without a total or an avg10 there is no line; a negative total is not one.
        {"some avg10=1.00 avg60=1.00 avg300=1.00\nfull total=5\n", 0, false, false, 0, 0, 0, 0},
        {"some avg10=1.00 total=-5\n", 0, false, false, 0, 0, 0, 0},
        {"somebody avg10=1.00 total=5\nfull avg10=x total=5\n", 0, false, false, 0, 0, 0, 0},
        {"", 0, false, false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        psi_line r[PSI_KINDS];
        EXPECT_EQ(psi_parse(c.text, r), c.kinds) << c.text;
        EXPECT_EQ(r[PSI_SOME].present, c.some) << c.text;
        EXPECT_EQ(r[PSI_FULL].present, c.full) << c.text;
        if (c.some) {
            EXPECT_DOUBLE_EQ(r[PSI_SOME].avg10, c.some_avg10) << c.text;
            EXPECT_EQ(r[PSI_SOME].total, c.some_total) << c.text;
        }
        if (c.full) {
            EXPECT_DOUBLE_EQ(r[PSI_FULL].avg300, c.full_avg300) << c.text;
            EXPECT_EQ(r[PSI_FULL].total, c.full_total) << c.text;
        }
    }
}

TEST_F(pressure_test, shares_of_the_interval)
{
    psi_line before{true, 0, 0, 0, 1000000}, now = before, absent{};
    struct {
        int64_t total;
        const psi_line *from;
        double secs, share;
    } cases[] = {
        {1500000, &before, 2.0, 25.0},    // 0.5 s stalled in 2 s
        {1000000, &before, 2.0, 0.0},
        {5000000, &before, 2.0, 100.0},   // never above the whole interval
        {900000, &before, 2.0, 0.0},      // went backwards
        {1500000, &absent, 2.0, 0.0},     // no earlier value
        {1500000, &before, 0.0, 0.0},     // no time between the readings
    };
    for (const auto &c : cases) {
        now.total = c.total;
        double share = -1;
        EXPECT_TRUE(psi_share(now, *c.from, c.secs, &share));
        EXPECT_DOUBLE_EQ(share, c.share) << c.total << " " << c.secs;
    }
    double share;
    EXPECT_FALSE(psi_share(absent, before, 2.0, &share));
}

TEST_F(pressure_test, pressure_lines_from_two_readings_two_seconds_apart)
{
    psi_stat a{}, b{};
    current_kernel_readings(a, b);
    pressure_record_line(out.f, "T0002", b, a, 2.0);
    pressure_record_line(out.f, "T0003", b, b, 2.0);
    show_rrd = 1;
    pressure_record_line(out.f, "1700000000", b, a, 2.0);
    // cpu: 0.2 s of 2 s waiting; memory 20 and 10 ms; io 100 and 50 ms; no irq file.
    EXPECT_EQ(out.text(),
              "PRESSURE,Pressure Stall Percent box1,cpu_some,cpu_full,memory_some,memory_full,"
              "io_some,io_full,irq_full,cpu_some_avg10,cpu_full_avg10,memory_some_avg10,"
              "memory_full_avg10,io_some_avg10,io_full_avg10,irq_full_avg10\n"
              "PRESSURE,T0002,10.00,0.00,1.00,0.50,5.00,2.50,,12.50,0.00,0.00,0.00,0.02,0.02,\n"
              "PRESSURE,T0003,0.00,0.00,0.00,0.00,0.00,0.00,,12.50,0.00,0.00,0.00,0.02,0.02,\n"
              "rrdtool update pressure.rrd 1700000000:10.00:0.00:1.00:0.50:5.00:2.50:U:12.50:0.00:"
              "0.00:0.00:0.02:0.02:U\n");
}

TEST_F(pressure_test, section_reads_the_files_and_repeats_a_failed_one)
{
    files_of("proc");
    pressure_first_sample();
    EXPECT_EQ(p->psi.resources, 3);
    p->read[SEC_PRESSURE].time = 100.0;
    next_interval();
    files_of("later");
    put("proc/pressure/irq", "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    section_pressure();
    EXPECT_EQ(p->psi.resources, 4);
    EXPECT_TRUE(p->psi.line[PSI_IRQ][PSI_FULL].present);

    // One file unreadable: the interval repeats the last values, with no
    // shares; the next divides by the time since the last good reading.
    next_interval();
    tree.remove("proc/pressure/io");
    section_pressure();
    EXPECT_EQ(p->psi.line[PSI_IO][PSI_SOME].total, q->psi.line[PSI_IO][PSI_SOME].total);
    EXPECT_EQ(reading_elapsed(SEC_PRESSURE), 0.0);
    next_interval();
    files_of("later");
    section_pressure();
    EXPECT_GT(reading_elapsed(SEC_PRESSURE), 0.0);
    EXPECT_EQ(count_lines(out.text(), "PRESSURE,T"), 3);
    EXPECT_EQ(count_lines(out.text(), "PRESSURE,Pressure Stall"), 1);
    EXPECT_EQ(count_lines(out.text(), "PRESSURE,T0003,0.00,0.00,0.00,0.00,0.00,0.00,0.00,"), 1);

    // A kernel without pressure files: nothing at all.
    memfile none;
    fp = none.f;
    pressure_reset();
    temp_tree empty;
    setenv("KELP_ROOT", empty.root.c_str(), 1);
    proc_init();
    for (int i = 0; i < 2; i++) {
        next_interval();
        section_pressure();
    }
    EXPECT_EQ(none.text(), "");
    EXPECT_EQ(p->psi.resources, 0);
    fp = out.f;
}

struct pressure_pad : pressure_test {
    curses_screen screen{30, 160};
    void SetUp() override
    {
        pressure_test::SetUp();
        cursed = 1;
        colour = 1;
        colour_start();
        x = 1;
        padpsi = newpad(8, 150);
    }
    void TearDown() override
    {
        delwin(padpsi);
        padpsi = nullptr;
        colour = 0;
        pressure_test::TearDown();
    }
    std::string row(int r)
    {
        std::string s = row_text(padpsi, r, 150);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int pair_at(int r, int c) { return PAIR_NUMBER(mvwinch(padpsi, r, c)); }
};

TEST_F(pressure_pad, rows_per_resource_with_warning_colour_and_first_pass)
{
    psi_stat a{}, b{};
    current_kernel_readings(a, b);
    a.line[PSI_CPU][PSI_FULL] = b.line[PSI_CPU][PSI_FULL] = psi_line{};   // an older kernel
    EXPECT_EQ(draw_pressure(padpsi, b, a, 2.0), 5);
    EXPECT_EQ(row(0).substr(0, 16), " Pressure Stall ");
    EXPECT_EQ(row(1), " Resource     some%    full%   some: avg10  avg60 avg300   full: avg10  avg60 "
                      "avg300");
    EXPECT_EQ(row(2), " cpu         10.00%        -         12.50   3.10   0.21             -      -"
                      "      -");
    EXPECT_EQ(row(3), " memory       1.00%    0.50%          0.00   0.00   0.00          0.00   0.00"
                      "   0.00");
    EXPECT_EQ(row(4), " io           5.00%    2.50%          0.02   0.02   0.00          0.02   0.02"
                      "   0.00");
    // 10% and more of the interval in the warning colour.
    EXPECT_EQ(pair_at(2, 12), 1);
    EXPECT_EQ(pair_at(3, 12), 0);

    // No earlier reading: the averages, and no shares yet.
    draw_pressure(padpsi, b, psi_stat{}, 0.0);
    EXPECT_EQ(row(3), " memory                               0.00   0.00   0.00          0.00   0.00"
                      "   0.00");

    EXPECT_EQ(draw_pressure(padpsi, psi_stat{}, psi_stat{}, 2.0), 2);
    EXPECT_EQ(row(1), " No pressure stall information: the kernel has no /proc/pressure files");
    EXPECT_EQ(row(2), "");
}

} // namespace
