// Kernel counters: uptime split, /proc/uptime and /proc/loadavg, the pad and PROC lines.
#include "cpu_test_util.h"

namespace {

TEST(kernel_uptime, splits_seconds_into_days_hours_minutes)
{
    struct split {
        float seconds;
        int days, hours, mins;
    };
    // 93784.5 is one day (86400), two hours (7200), three minutes (180) and 4.5 seconds, and those
    // leftover seconds are dropped. So 59.9 gives no minute, and 3599, one second short of an
    // hour, gives 59 minutes and no hour.
    for (const split &c : {split{93784.5f, 1, 2, 3}, split{59.9f, 0, 0, 0},
                           split{86400.0f, 1, 0, 0}, split{3599.0f, 0, 0, 59},
                           split{10.0f * 86400 + 23 * 3600 + 59 * 60, 10, 23, 59}}) {
        days_hours_mins d = split_days(c.seconds);
        EXPECT_EQ(d.days, c.days) << c.seconds;
        EXPECT_EQ(d.hours, c.hours) << c.seconds;
        EXPECT_EQ(d.mins, c.mins) << c.seconds;
    }
}

// The hand readers give exactly what the library gives, or leave the text to it.
TEST(kernel_numbers, agree_with_the_library_or_decline)
{
    struct number {
        const char *text;
        bool plain;   // read by hand; otherwise left to the library
    };
    // Signs, exponents, hexadecimal, words, a missing leading digit and empty text must all be
    // declined. So must 4503599627.370497, whose digits without the point make 2^52 + 1. Leading
    // white space and a trailing point are still read by hand.
    for (const number &c :
         {number{"93784.50 1", true}, number{"0.1", true}, number{"  0.30\n", true},
          number{"16777215", true}, number{"0.333333", true}, number{"1.", true},
          number{"4503599627.370497", false}, number{"1e3", false}, number{"-0.5", false},
          number{"0x1p3", false}, number{".5", false}, number{"inf", false}, number{"", false}}) {
        // scan_double moves s past what it read, so after a success s must stand where strtod
        // stopped, such as at the blank in "93784.50 1".
        const char *s = c.text;
        double d = 0;
        bool got = scan_double(s, &d);
        char *end;
        double lib = strtod(c.text, &end);
        EXPECT_EQ(got, c.plain) << c.text;
        if (got) {
            EXPECT_EQ(d, lib) << c.text;
            EXPECT_EQ(s, end) << c.text;
        }
        // The scan above may have moved s, so it goes back to the start. Whether scan_float
        // accepts a text is not compared with plain; only a value it does return must match
        // sscanf.
        s = c.text;
        float f = 0, libf = 0;
        if (scan_float(s, &f)) {
            EXPECT_EQ(sscanf(c.text, "%f", &libf), 1) << c.text;
            EXPECT_EQ(f, libf) << c.text;
        }
    }
    // Neighbours of values whose nearest float and double differ in rounding.
    for (const char *t : {"0.1", "0.7", "1.15", "2.675", "8388608.5", "123456.7"}) {
        const char *s = t;
        float f = 0, libf = 0;
        if (scan_float(s, &f)) {
            sscanf(t, "%f", &libf);
            EXPECT_EQ(f, libf) << t;
        }
    }

    struct counter {
        const char *line, *word;
        bool found;
        int64_t value;
    };
    // Digits may follow the word directly, as in ctxt99, but the shorter word ctx is no match for
    // ctxt. A number too big for 64 bits comes back as INT64_MAX.
    for (const counter &c : {counter{"intr 123 4 5", "intr", true, 123},
                             counter{"ctxt  -9", "ctxt", true, -9},
                             counter{"ctxt99", "ctxt", true, 99},
                             counter{"ctxt x", "ctxt", false, -1},
                             counter{"ctx 5", "ctxt", false, -1},
                             counter{"procs_running 99999999999999999999", "procs_running", true,
                                     INT64_MAX}}) {
        // The start value -1 shows that a line without a match leaves v untouched.
        int64_t v = -1;
        EXPECT_EQ(kernel_counter_value(c.line, c.word, &v), c.found) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
        long long lib = -1;
        // White space in a scanf format matches any run of it, even none, so sscanf too accepts
        // both the two blanks before -9 and the bare ctxt99.
        std::string format = std::string(c.word) + " %lld";
        EXPECT_EQ(sscanf(c.line, format.c_str(), &lib) == 1, c.found) << c.line;
        EXPECT_EQ(lib, c.value) << c.line;
    }
}

struct kernel : cpu_fixture {
    void SetUp() override
    {
        cpu_fixture::SetUp();
        show_kernel = 1;
        tree.write("proc/uptime", "93784.50 200000.25\n");
        tree.write("proc/loadavg", "0.50 1.25 2.00 1/100 42\n");
    }
    // The clock of this interval's /proc/stat read, when it succeeded.
    static void stat_read_at(double t)
    {
        // After a failed read the old read_time must stay, since the next good rate is measured
        // from it.
        if (proc[PROC_STAT].read_this_interval)
            proc[PROC_STAT].read_time = t;
    }
};

TEST_F(kernel, reads_uptime_idle_time_and_load)
{
    proc_read(PROC_UPTIME);
    proc_read(PROC_LOADAVG);
    proc_kernel();
    EXPECT_FLOAT_EQ(p->cpu_total.uptime, 93784.5f);
    EXPECT_FLOAT_EQ(p->cpu_total.idletime, 200000.25f);
    EXPECT_FLOAT_EQ(p->cpu_total.mins1, 0.5f);
    EXPECT_FLOAT_EQ(p->cpu_total.mins5, 1.25f);
    EXPECT_FLOAT_EQ(p->cpu_total.mins15, 2.0f);

    tree.write("proc/uptime", "12.5\n");   // no idle time on the line
    proc_new_interval();
    proc_read(PROC_UPTIME);
    proc_kernel();
    EXPECT_FLOAT_EQ(p->cpu_total.uptime, 12.5f);
    // Must be 0, not the 200000.25 of the read before.
    EXPECT_EQ(p->cpu_total.idletime, 0.0f);
}

TEST_F(kernel, first_proc_line_has_zero_rates_then_per_second_rates)
{
    std::string tail = "intr 9 1\nctxt 1000\nbtime 5\nprocesses 300\nprocs_running 3\nprocs_blocked 1\n";
    first_sample(stat_text(1, "1 0 1 1", tail));
    interval(stat_text(1, "1 0 1 1", tail), [] {
        stat_read_at(100.0);
        section_kernel();
    });
    // Rates divide by the time between the two reads of /proc/stat.
    interval(stat_text(1, "1 0 1 1",
                       "intr 9 1\nctxt 1500\nbtime 5\nprocesses 310\nprocs_running 4\nprocs_blocked 0\n"),
             [] {
                 // Setting the time before section_kernel fixes the divisor at 102 - 100 = 2
                 // seconds, whatever the real clock says.
                 stat_read_at(102.0);
                 section_kernel();
             });
    // On the second line ctxt went from 1000 to 1500 and processes from 300 to 310 in 2 seconds,
    // giving 250.0 and 5.0. The -1.0 fields are the syscall, read, write, exec, sem and msg
    // columns.
    EXPECT_EQ(out.text(), "PROC,T0001,3,1,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n"
                          "PROC,T0002,4,0,250.0,-1.0,-1.0,-1.0,5.0,-1.0,-1.0,-1.0\n");
}

TEST_F(kernel, rates_after_a_failed_read_span_the_time_since_the_last_good_one)
{
    reread = 1;
    // Each step adds 600 context switches and 6 forks, so at one step every three seconds the
    // rates are 200.0 and 2.0.
    auto at = [](int step) {
        return stat_text(1, "1 0 1 1", "intr 9\nctxt " + std::to_string(1000 + 600 * step) +
                                           "\nbtime 5\nprocesses " + std::to_string(300 + 6 * step) +
                                           "\nprocs_running 1\nprocs_blocked 0\n");
    };
    first_sample(at(0));
    double now = 100.0;
    // Three seconds apart; the second read yields nothing, then the file is back.
    for (const std::string &text : {at(1), std::string(), at(3), at(4)}) {
        now += 3.0;
        interval(text, [&] {
            stat_read_at(now);
            section_kernel();
        });
    }
    EXPECT_EQ(out.text(), "PROC,T0001,1,0,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n"
                          "PROC,T0002,1,0,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n"
                          "PROC,T0003,1,0,200.0,-1.0,-1.0,-1.0,2.0,-1.0,-1.0,-1.0\n"
                          "PROC,T0004,1,0,200.0,-1.0,-1.0,-1.0,2.0,-1.0,-1.0,-1.0\n");
    reread = 0;
}

TEST_F(kernel, counter_missing_from_either_snapshot_or_gone_down_has_no_rate)
{
    // A count of -1 stands for a counter that was not there. Subtracting it like a number would
    // turn 5000 and -1 into 5001 / 2 = 2500.5 per second, so a -1 on either side must give 0.0.
    // The real rise from 1000 to 5000 gives 4000 / 2 = 2000.0.
    const struct {
        int64_t now, before;
        const char *rate;
    } cases[] = {
        {5000, -1, "0.0"},
        {-1, 5000, "0.0"},
        {-1, -1, "0.0"},
        {5000, 1000, "2000.0"},
        {1000, 5000, "0.0"},                   // went down
        {12, 9213201785898072064LL, "0.0"},   // went down from near the top
    };
    for (const auto &c : cases) {
        memfile line;
        cpu_stat now{}, before{};
        now.ctxt = now.procs = c.now;
        before.ctxt = before.procs = c.before;
        proc_record_line(line.f, "T0001", now, before, 2.0);
        EXPECT_EQ(line.text(), std::string("PROC,T0001,0,0,") + c.rate + ",-1.0,-1.0,-1.0," +
                                   c.rate + ",-1.0,-1.0,-1.0\n")
            << c.now << " " << c.before;
    }
}

TEST_F(kernel, rrd_proc_line_and_header)
{
    show_rrd = 1;
    proc_header(out.f);
    cpu_stat now{}, before{};
    now.running = 2;
    now.blocked = 1;
    now.ctxt = 100;
    now.procs = 7;
    proc_record_line(out.f, "1700000000", now, before, 0.0);   // no time passed: no rate
    proc_record_line(out.f, "1700000001", now, before, 4.0);
    // Over 4 seconds 100 switches give 25.0, and 7 forks give 1.75, printed as 1.8. With show_rrd
    // set, the label becomes the time of an rrdtool update and colons join the fields.
    EXPECT_EQ(out.text(),
              "PROC,Processes box1,Runnable,Blocked,pswitch,syscall,read,write,fork,exec,sem,msg\n"
              "rrdtool update proc.rrd 1700000000:2:1:0.0:-1.0:-1.0:-1.0:0.0:-1.0:-1.0:-1.0\n"
              "rrdtool update proc.rrd 1700000001:2:1:25.0:-1.0:-1.0:-1.0:1.8:-1.0:-1.0:-1.0\n");
}

TEST_F(kernel, pad_rows)
{
    curses_screen screen{30, 100};
    WINDOW *pad = newpad(5, 150);
    cpu_stat now{}, before{};
    now.running = 3;
    now.ctxt = 1000;
    now.procs = 20;
    now.intr = 5000;
    before.intr = 1000;
    now.uptime = 93784.5f;
    now.idletime = 200000.0f;   // summed over CPUs: above the uptime
    now.mins1 = 0.5f;
    now.mins5 = 1.25f;
    now.mins15 = 2.0f;
    before.ctxt = 500;
    before.procs = 10;
    // Over 2 seconds 500 switches give 250.0, 10 forks 5.0 and 4000 interrupts 2000.0. The idle
    // time of 200000 seconds splits into 2 days, 7 hours and 33 minutes. CPU use is (93784.5 -
    // 200000) / 93784.5, or -113.25%, below zero because the idle time is larger than the uptime.
    draw_kernel(pad, now, before, 2.0);
    auto row = [&](int r) {
        std::string s = row_text(pad, r, 100);
        return s.erase(s.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(0).substr(0, 14), " Kernel Stats ");
    EXPECT_EQ(row(1), " RunQueue              3   Load Average    CPU use since boot time");
    EXPECT_EQ(row(2), " ContextSwitch     250.0    1 mins  0.50    Uptime Days=  1 Hours= 2 Mins= 3");
    EXPECT_EQ(row(3), " Forks               5.0    5 mins  1.25    Idle   Days=  2 Hours= 7 Mins=33");
    EXPECT_EQ(row(4), " Interrupts       2000.0   15 mins  2.00    Average CPU use=-113.25%");

    // A row drawn narrower than the one before leaves nothing of it behind.
    cpu_stat wide = now;
    // 20000000000 more over 2 seconds prints as 10000000000.0, which pushes the rest of the row
    // five columns to the right.
    wide.ctxt = before.ctxt + 20000000000LL;
    wide.procs = before.procs + 20000000000LL;
    wide.intr = before.intr + 20000000000LL;
    draw_kernel(pad, wide, before, 2.0);
    // An ASSERT, because if the wide row did not come out wide, the checks below would pass
    // without proving anything.
    ASSERT_EQ(row(2), " ContextSwitch  10000000000.0    1 mins  0.50    Uptime Days=  1 Hours= 2 Mins= 3");
    draw_kernel(pad, now, before, 2.0);
    EXPECT_EQ(row(2), " ContextSwitch     250.0    1 mins  0.50    Uptime Days=  1 Hours= 2 Mins= 3");
    EXPECT_EQ(row(3), " Forks               5.0    5 mins  1.25    Idle   Days=  2 Hours= 7 Mins=33");
    EXPECT_EQ(row(4), " Interrupts       2000.0   15 mins  2.00    Average CPU use=-113.25%");

    // Counters the kernel did not report stay -1 and have no rate.
    cpu_stat missing{};
    missing.running = missing.ctxt = missing.procs = missing.intr = -1;
    draw_kernel(pad, missing, missing, 2.0);
    EXPECT_EQ(row(1).substr(0, 24), " RunQueue             -1");
    EXPECT_EQ(row(2).substr(0, 25), " ContextSwitch       0.0 ");
    delwin(pad);
}

} // namespace
