// kelp records a fixture tree that changes under it (busier CPUs, then six
// CPUs instead of four); kelp-report turns that recording into OpenMetrics and
// into the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

#include "report/report_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

bool file_has(const std::string &path, const std::string &what)
{
    return slurp(path).find(what) != std::string::npos;
}

bool wait_until(const std::string &path, const std::string &what)
{
    for (int i = 0; i < 400; i++) {
        if (file_has(path, what))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void point_root(const std::string &link, const std::string &tree)
{
    std::string tmp = link + ".new";
    unlink(tmp.c_str());
    ASSERT_EQ(symlink(tree.c_str(), tmp.c_str()), 0);
    ASSERT_EQ(rename(tmp.c_str(), link.c_str()), 0);
}

class kelp_recording : public ::testing::Test {
protected:
    static scratch *dir;
    static std::string file;

    static void SetUpTestSuite()
    {
        dir = new scratch;
        file = *dir / "run.kelp";
        std::string root = *dir / "root";
        point_root(root, fixtures + "/basic");
        pid_t pid = fork();
        if (pid == 0) {
            int n = open("/dev/null", O_RDWR);
            dup2(n, 0);
            dup2(n, 1);
            dup2(n, 2);
            setenv("KELPDEBUG", "1", 1);
            setenv("KELPBUG1", "1", 1);
            setenv("KELP_ROOT", root.c_str(), 1);
            setenv("TZ", "UTC", 1);
            setenv("KELP_CAPTURE_SHELL", KELP_FIXTURES "/capture/sh", 1);   // stays offline
            execl(KELP_BINARY, "kelp", "-F", file.c_str(), "-s", "2", "-c", "3", (char *)nullptr);
            _exit(127);
        }
        // Each tree is read for one snapshot: switch once a snapshot's lines are out.
        if (wait_until(file, "PROC,T0001"))
            point_root(root, fixtures + "/report_busy");
        if (wait_until(file, "PROC,T0002"))
            point_root(root, fixtures + "/report_six");
        int st;
        waitpid(pid, &st, 0);
    }
    static void TearDownTestSuite() { delete dir; }
};
scratch *kelp_recording::dir;
std::string kelp_recording::file;

int64_t utc_of(const std::string &hms, const std::string &date)
{
    struct tm t = {};
    char mon[4] = {};
    sscanf(hms.c_str(), "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec);
    sscanf(date.c_str(), "%d-%3c-%d", &t.tm_mday, mon, &t.tm_year);
    const char *months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    t.tm_mon = (int)(strstr(months, mon) - months) / 3;
    t.tm_year -= 1900;
    return (int64_t)timegm(&t);
}

std::string replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

TEST_F(kelp_recording, openmetrics_is_exactly_the_recorded_values)
{
    std::string rec = slurp(file);
    ASSERT_NE(rec.find("BBBR,001,T0003,cpuchg,4,6"), std::string::npos) << rec;
    std::string expected = slurp(fixtures + "/report/kelp_run.om");
    std::istringstream lines(rec);
    std::string line, host;
    while (std::getline(lines, line)) {
        if (line.rfind("AAA,host,", 0) == 0)
            host = line.substr(9);
        if (line.rfind("ZZZZ,", 0) == 0) {
            // ZZZZ,T0001,hh:mm:ss,dd-MON-yyyy
            std::string tag = line.substr(5, 5);
            int64_t t = utc_of(line.substr(11, 8), line.substr(20));
            expected = replace(expected, "@" + tag + "@", std::to_string(t));
        }
    }
    expected = replace(expected, "@HOST@", host);
    prog_result r = run_prog(KELP_REPORT_BINARY, {"--openmetrics", file}, {"TZ=UTC"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
}

TEST_F(kelp_recording, page_has_the_figures_a_chart_per_section_and_the_event)
{
    std::string out = *dir / "run.html";
    prog_result r = run_prog(KELP_REPORT_BINARY, {file, "-o", out}, {"TZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = slurp(out);
    for (const char *want :
         {"<th>Interval</th><td>2 s</td>", "<th>Snapshots</th><td>3 of 3 planned</td>",
          "<th>CPUs</th><td>4 logical", "<th>Kernel</th><td>", "\"title\":\"CPU use, all CPUs (CPU_ALL)\"",
          "\"title\":\"Busy per CPU (user + system + wait)\"", "\"title\":\"Run queue (PROC)\"",
          "\"title\":\"Context switches and forks (PROC)\"", ",\"CPUs 4 to 6\"]"})
        EXPECT_NE(page.find(want), std::string::npos) << want;
    // Self-contained: nothing is fetched.
    for (const char *never : {"src=\"http", "href=\"http", "<link", "import("})
        EXPECT_EQ(page.find(never), std::string::npos) << never;
}

}   // namespace

namespace {

TEST(items, a_recording_whose_devices_come_and_go_reads_whole_sorted_or_not)
{
    std::string text = slurp(fixtures + "/report/items.kelp");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (auto &l : lines)
        sorted += l + "\n";
    for (const std::string &t : {text, sorted}) {
        scratch d;
        spit(d / "r.kelp", t);
        prog_result om = run_prog(KELP_REPORT_BINARY, {"--openmetrics", d / "r.kelp"}, {"TZ=UTC"});
        EXPECT_EQ(om.status, 0) << om.err;
        EXPECT_EQ(om.err, "");
        EXPECT_NE(om.out.find("kelp_diskbusy_percent{host=\"h1\",disk=\"sdc\"} 33 1236592980\n"),
                  std::string::npos);
        EXPECT_NE(om.out.find("kelp_diskbusy_percent{host=\"h1\",disk=\"sdb\"} 0 1236593040\n"),
                  std::string::npos);
        prog_result page = run_prog(KELP_REPORT_BINARY, {d / "r.kelp", "-o", d / "r.html"}, {"TZ=UTC"});
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_NE(slurp(d / "r.html").find("\"sdc\""), std::string::npos);
    }
}

}   // namespace
