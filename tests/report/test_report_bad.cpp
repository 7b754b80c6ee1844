// Damaged and wrong input through the real program: a message naming the file
// and line, what can be shown is shown, and the exit status tells which.
#include <gtest/gtest.h>

#include <algorithm>

#include "report/report_util.h"

namespace {

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// Puts the lines in byte order, as a recording passed through a plain sort would be. Each line
// gets a newline, the last one too even if it had none.
std::string sorted(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return out;
}

const std::string good =
    "AAA,host,h\n"
    "AAA,interval,60\n"
    "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
    "UARG,+Time,PID,ProgName,FullCommand\n"
    "ZZZZ,T0001,10:01:00,09-MAR-2009\n"
    "CPU_ALL,T0001,10.0,5.0,0.0,85.0,,4\n"
    "UARG,T0001,0000042,sort,sort -t, -k2,3 /tmp/a,b\n"
    "ZZZZ,T0002,10:02:00,09-MAR-2009\n"
    "CPU_ALL,T0002,20.0,5.0,0.0,75.0,,4\n";

// The sample of T0002's user share, there whenever the rest is shown.
const std::string t2_user = "kelp_cpu_all_user_percent{host=\"h\"} 20 1236592920\n";

TEST(bad_input, table_of_cases)
{
    struct {
        const char *name;
        std::string text;     // file contents; "" with missing = true: no file at all
        bool missing;
        int status;
        const char *message;   // part of standard error ("" for none)
        // Whether T0002's user share must be in the output. False is checked just as strictly: the
        // sample must then be absent.
        bool rest_shown;
    } cases[] = {
        {"whole", good, false, 0, "", true},
        {"truncated last line", good + "CPU_ALL,T0002,3", false, 1,
         "r.kelp:10: 1 last line cut short", true},
        {"unknown tag", good + "WHAT,T0002,1,2\n", false, 1,
         "r.kelp:10: 1 line(s) of an unknown tag", true},
        {"not even a tag", good + "%%% garbage\n", false, 1, "r.kelp:10: 1 line(s) of an unknown tag",
         true},
        // Columns the line does not reach are absent values (items that came later).
        {"fewer fields", good + "ZZZZ,T0003,10:03:00,09-MAR-2009\nCPU_ALL,T0003,1.0,2.0\n", false,
         0, "", true},
        {"more fields", good + "ZZZZ,T0003,10:03:00,09-MAR-2009\nCPU_ALL,T0003,1,2,3,4,,4,9\n",
         false, 1, "r.kelp:11: 1 data line(s) with more fields than their header", true},
        {"numbers that do not parse, summarised",
         good + "ZZZZ,T0003,10:03:00,09-MAR-2009\nCPU_ALL,T0003,x,2,3,4,,4\n"
                "ZZZZ,T0004,10:04:00,09-MAR-2009\nCPU_ALL,T0004,1,2,3,4e,,4\n",
         false, 1, "r.kelp:11: 2 data line(s) with a number that does not parse, first at this line",
         true},
        {"tag without ZZZZ", good + "CPU_ALL,T0005,1.0,2.0,3.0,94.0,,4\n", false, 1,
         "1 snapshot tag(s) with data lines but no ZZZZ line, first T0005", true},
        {"ZZZZ that does not parse", good + "ZZZZ,T0003,25:99:00,09-MAR-2009\n", false, 1,
         "r.kelp:10: 1 ZZZZ line(s) that do not parse", true},
        {"tag beyond any run", good + "CPU_ALL,T99999999,1,2,3,4,,4\n", false, 1,
         "r.kelp:10: 1 data line(s) without a valid snapshot tag", true},
        {"line of 2 MB", good + "CPU_ALL,T0002," + std::string(2 << 20, '9') + "\n" + good, false,
         1, "r.kelp:10: 1 line(s) longer than 1 MB", true},
        {"empty file", "", false, 2, "r.kelp: empty file", false},
        {"not a recording", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/false\n",
         false, 2, "r.kelp: not a kelp recording", false},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, 2,
         "r.kelp: not a kelp recording", false},
        {"random bytes with lines that look like tags",
         std::string("\x13\xfe\x07X,\x01\x02\nX,ab\xff,cd\nQ9,\x80\x81\nX,\n\0\0Z,1,2\n", 33),
         false, 2, "r.kelp: not a kelp recording", false},
        {"rrd form", "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                     "rrdtool update cpu.rrd 1236592860:10.0:5.0:0.0:85.0\n",
         false, 2, "r.kelp: a recording of the rrd form (kelp -R)", false},
        // Recordings one after the other: the first is shown, the rest is not
        // mixed into it.
        {"two recordings, same header", good + replace_all(good, "20.0,5.0", "40.0,5.0"), false, 1,
         "r.kelp:10: 9 line(s) of a second recording (AAA lines after snapshots), not read", true},
        {"two recordings, other header",
         good + replace_all(good, "Sys%,Wait%,Idle%,Busy,CPUs", "Busy,CPUs,Idle%,Wait%,Sys%"),
         false, 1, "r.kelp:10: 9 line(s) of a second recording", true},
        {"two recordings sorted together",
         sorted(good + replace_all(replace_all(good, "09-MAR", "10-MAR"), "20.0,5.0", "40.0,5.0")),
         false, 1, "2 ZZZZ line(s) repeating a snapshot tag (recordings sorted together?)", false},
        {"missing file", "", true, 2, "r.kelp: No such file or directory", false},
    };
    for (auto &c : cases) {
        // A new directory for each case, so that no r.kelp or r.html is left from the one before;
        // the missing file case depends on that.
        scratch d;
        std::string path = d / "r.kelp";
        if (!c.missing)
            spit(path, c.text);
        prog_result r = run_prog(KELP_REPORT_BINARY, {"--openmetrics", path}, {"TZ=UTC"});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        if (*c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        } else {
            // A case without a message has to be silent, not merely free of the known complaints.
            EXPECT_EQ(r.err, "") << c.name;
        }
        // However many lines are damaged, the user gets at most two lines about it.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << c.name << ": summarised";
        EXPECT_EQ(r.out.find(t2_user) != std::string::npos, c.rest_shown) << c.name;
        // The value 40 occurs only in the second of two joined recordings. It must not appear
        // under the first one's host, not even when the two were sorted together and cannot be
        // told apart.
        EXPECT_EQ(r.out.find("_user_percent{host=\"h\"} 40 "), std::string::npos) << c.name;
        if (c.rest_shown) {
            // OpenMetrics text ends in this marker, six characters with the newline. It is looked
            // for only where samples are expected: with output shorter than that the subtraction
            // would wrap and substr would throw.
            EXPECT_EQ(r.out.substr(r.out.size() - 6), "# EOF\n") << c.name;
        }
        // The page comes out too, with the damage named on it.
        prog_result h = run_prog(KELP_REPORT_BINARY, {path, "-o", d / "r.html"}, {"TZ=UTC"});
        EXPECT_EQ(h.status, c.status) << c.name << " (page)";
        // Only status 1 is checked for the notice: with 0 there is no damage to name, and with 2
        // the input was refused.
        if (c.status == 1) {
            EXPECT_NE(slurp(d / "r.html").find("Damaged lines were skipped"), std::string::npos)
                << c.name;
        }
    }
}

// The recordings named here are not created, so the complaint about the arguments has to come
// before any about a missing file. Each error also prints the usage text.
TEST(bad_input, usage_errors_name_the_problem)
{
    struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "no recording named"},
        {{"a.kelp", "b.kelp"}, "more than one recording"},
        {{"a.kelp", "-o"}, "-o needs a value"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--follow", "/tmp"}, "--follow SOURCE and --textfile PATH go together"},
    };
    for (auto &c : cases) {
        prog_result r = run_prog(KELP_REPORT_BINARY, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: kelp-report"), std::string::npos);
    }
}

// Two failures at different moments: the first path cannot be opened at all, while /dev/full opens
// normally and then fails every write as a full disk would. The second catches a program that
// checks only whether the file opened.
TEST(bad_input, an_unwritable_output_is_reported)
{
    scratch d;
    spit(d / "r.kelp", good);
    prog_result r = run_prog(KELP_REPORT_BINARY, {d / "r.kelp", "-o", d / "no/such/dir/x.html"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no/such/dir/x.html"), std::string::npos) << r.err;
    prog_result full = run_prog(KELP_REPORT_BINARY, {d / "r.kelp", "-o", "/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("write error"), std::string::npos) << full.err;
}

}   // namespace

namespace {

// The metric names in their order of appearance. "# TYPE " is seven characters long, so the name
// runs from there to the next space: "# TYPE kelp_diskbusy_percent gauge" gives
// kelp_diskbusy_percent.
std::vector<std::string> families(const std::string &om)
{
    std::vector<std::string> out;
    std::istringstream in(om);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("# TYPE ", 0) == 0)
            out.push_back(l.substr(7, l.find(' ', 7) - 7));
    return out;
}

}   // namespace

TEST(options, from_to_and_section_bound_the_metrics_and_dash_is_standard_output)
{
    // The two bounds are given in different forms on purpose: --from as a date and time, --to as
    // epoch seconds. 1236592920 is 10:02 and 1236592980 is 10:03, and samples at both are
    // expected, so both bounds are inclusive.
    std::string all = std::string(KELP_FIXTURES) + "/report/all_sections.kelp";
    // 10:02 and 10:03 of 09-MAR-2009, read in UTC.
    prog_result r = run_prog(KELP_REPORT_BINARY,
                             {"--openmetrics", all, "--from", "2009-03-09T10:02", "--to",
                              "1236592980", "--section", "DISKBUSY", "--section", "CPU_ALL",
                              "-o", "-"},
                             {"TZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The child runs in this process's working directory, so a file made by taking "-" as a name
    // would be found here.
    EXPECT_EQ(access("-", F_OK), -1) << "a file named - was made";
    // Compared with its order. CPU_ALL comes before DISKBUSY although the options named them the
    // other way round, so the options choose sections but do not arrange them.
    std::vector<std::string> want = {"kelp_snapshot_timestamp_seconds", "kelp_cpu_all_user_percent",
                                     "kelp_cpu_all_sys_percent", "kelp_cpu_all_wait_percent",
                                     "kelp_cpu_all_idle_percent", "kelp_cpu_all_cpus",
                                     "kelp_diskbusy_percent", "kelp_report_bad_lines_total"};
    EXPECT_EQ(families(r.out), want);
    EXPECT_EQ(r.out.find(" 1236592860\n"), std::string::npos) << "a sample before --from";
    EXPECT_NE(r.out.find("kelp_diskbusy_percent{host=\"lp1\",disk=\"sda\"} 80 1236592980\n"),
              std::string::npos);
    // The time appears twice: first as the sample's value, then as its timestamp.
    EXPECT_NE(r.out.find("kelp_snapshot_timestamp_seconds{host=\"lp1\"} 1236592920 1236592920\n"),
              std::string::npos);
    // The bad line count has one value for the whole output and is stamped with the last snapshot
    // in range.
    EXPECT_NE(r.out.find("kelp_report_bad_lines_total{host=\"lp1\"} 0 1236592980\n"),
              std::string::npos);

    prog_result page = run_prog(KELP_REPORT_BINARY, {all, "-o", "-"});
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);

    // A section that the recording lacks earns a message but not a failure, unlike the malformed
    // options below.
    prog_result none = run_prog(KELP_REPORT_BINARY, {"--openmetrics", all, "--section", "NOPE"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.err.find("--section NOPE: the recording has no such section"), std::string::npos);
    // In turn: a time that is no time, a minute beyond 59, --section without --openmetrics, and a
    // range that ends before it starts.
    for (auto &bad : std::vector<std::vector<std::string>>{
             {"--openmetrics", all, "--from", "yesterday"},
             {"--openmetrics", all, "--from", "2009-03-09T10:61"},
             {all, "--section", "MEM"},
             {"--openmetrics", all, "--from", "20", "--to", "10"}}) {
        prog_result b = run_prog(KELP_REPORT_BINARY, bad);
        EXPECT_EQ(b.status, 2) << bad[2];
        EXPECT_NE(b.err.find("Usage: kelp-report"), std::string::npos) << b.err;
    }
}
