// kelp records a fixture tree that changes under it (busier CPUs, then six
// CPUs instead of four); kelp-report turns that recording into OpenMetrics and
// into the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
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

// Gives up after 400 tries 25 ms apart, about 10 s, and returns false. Callers then skip their
// next change to the tree, and the checks on the finished recording are left to fail.
bool wait_until(const std::string &path, const std::string &what)
{
    for (int i = 0; i < 400; i++) {
        if (file_has(path, what))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Makes `link` point to `tree`. The new link is created under another name and renamed over the
// old one, so kelp, which opens its root again at every read, finds either the old tree or the new
// one and never a missing root. It returns void because ASSERT needs that.
void point_root(const std::string &link, const std::string &tree)
{
    std::string tmp = link + ".new";
    // symlink fails if the name exists, so anything left there goes first.
    unlink(tmp.c_str());
    ASSERT_EQ(symlink(tree.c_str(), tmp.c_str()), 0);
    ASSERT_EQ(rename(tmp.c_str(), link.c_str()), 0);
}

// Starts kelp recording `file` from the fixture tree at `root` (reopened at
// every read, offline capture), without waiting for it.
pid_t start_kelp(const std::string &root, const std::string &file, const char *seconds,
                 const char *count)
{
    // The parent returns at once with the pid. The caller has to wait for it before treating the
    // recording as finished.
    pid_t pid = fork();
    if (pid == 0) {
        // One descriptor serves all three streams, so kelp can neither read from the terminal nor
        // mix its output into the test's.
        int n = open("/dev/null", O_RDWR);
        dup2(n, 0);
        dup2(n, 1);
        dup2(n, 2);
        setenv("KELPDEBUG", "1", 1);
        setenv("KELPBUG1", "1", 1);
        setenv("KELP_ROOT", root.c_str(), 1);
        // With UTC in kelp, and again when kelp-report runs, the clock times in the file convert
        // back to the epoch seconds that the tests compute.
        setenv("TZ", "UTC", 1);
        setenv("KELP_CAPTURE_SHELL", KELP_FIXTURES "/capture/sh", 1);   // stays offline
        execl(KELP_BINARY, "kelp", "-F", file.c_str(), "-s", seconds, "-c", count, (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// One recording shared by the tests of this suite, since making it takes several seconds of real
// time. It is made once before the first of them and they only read it, which is why the members
// are static.
class kelp_recording : public ::testing::Test {
protected:
    // A pointer, so that the directory comes and goes with the suite: deleting it runs scratch's
    // destructor, which removes the files.
    static scratch *dir;
    static std::string file;

    static void SetUpTestSuite()
    {
        dir = new scratch;
        file = *dir / "run.kelp";
        std::string root = *dir / "root";
        point_root(root, fixtures + "/basic");
        // Three snapshots, two seconds apart. That gap is the time available for moving the root
        // after one snapshot is out and before the next is read.
        pid_t pid = start_kelp(root, file, "2", "3");
        // Each tree is read for one snapshot: switch once a snapshot's lines are out.
        if (wait_until(file, "PROC,T0001"))
            point_root(root, fixtures + "/report_busy");
        if (wait_until(file, "PROC,T0002"))
            point_root(root, fixtures + "/report_six");
        // Waiting for kelp to exit means that the tests see the whole file, T0003 included.
        int st;
        waitpid(pid, &st, 0);
    }
    static void TearDownTestSuite() { delete dir; }
};
scratch *kelp_recording::dir;
std::string kelp_recording::file;

// Turns the two fields of a ZZZZ line into epoch seconds: "10:01:00" and "09-MAR-2009" give
// 1236592860. The month must be one of the upper-case names in the list.
int64_t utc_of(const std::string &hms, const std::string &date)
{
    struct tm t = {};
    // %3c stores three characters without a terminator, so the zeroed fourth byte is what makes
    // this a string.
    char mon[4] = {};
    sscanf(hms.c_str(), "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec);
    sscanf(date.c_str(), "%d-%3c-%d", &t.tm_mday, mon, &t.tm_year);
    const char *months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    // Names are three characters each, so the offset divided by 3 is the month counted from 0, as
    // struct tm wants: MAR is at 6 and gives 2.
    t.tm_mon = (int)(strstr(months, mon) - months) / 3;
    t.tm_year -= 1900;
    // timegm reads the fields as UTC whatever time zone the test itself runs in.
    return (int64_t)timegm(&t);
}

std::string replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// The expected output is kept as a template, because host and clock times differ from run to run:
// @T0001@ and its like stand for a snapshot's time and @HOST@ for the host. Both are filled in
// from the recording, and after that the output has to match byte for byte.
TEST_F(kelp_recording, openmetrics_is_exactly_the_recorded_values)
{
    std::string rec = slurp(file);
    // The change from 4 to 6 CPUs shows that the last move of the root took effect in time. If it
    // had not, the comparison below would fail without saying why.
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
            // Fixed positions: the tag takes 5 to 9, the time 11 to 18, and the date runs from 20
            // to the end of the line.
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

// Looks for pieces of the page rather than comparing it whole. The last piece wanted is the label
// of the event, the CPU count going from 4 to 6 in the third snapshot.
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

// The same recording is checked as written and with its lines sorted. Sorting moves the ZZZZ lines
// behind the DISKBUSY lines, so data arrives before the time it belongs to is known, and the
// results must not change.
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
        // An idle disk has a sample of 0, which is not the same as having no sample.
        EXPECT_NE(om.out.find("kelp_diskbusy_percent{host=\"h1\",disk=\"sdb\"} 0 1236593040\n"),
                  std::string::npos);
        prog_result page = run_prog(KELP_REPORT_BINARY, {d / "r.kelp", "-o", d / "r.html"}, {"TZ=UTC"});
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_NE(slurp(d / "r.html").find("\"sdc\""), std::string::npos);
    }
}

}   // namespace

namespace {

// Empty fields are kept, so positions stay true to the columns: "a,,b" gives three fields and a
// trailing comma gives an empty last one. The result has at least one element even for an empty
// line.
std::vector<std::string> split_at_commas(const std::string &line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t c; (c = line.find(',', start)) != std::string::npos; start = c + 1)
        out.push_back(line.substr(start, c - start));
    out.push_back(line.substr(start));
    return out;
}

// The number of a snapshot tag, or 0 for anything else: "T0002" gives 2, while a title such as
// "Total" gives 0 because no digit follows the T. This is how a header line is told from a data
// line.
long snapshot_tag(const std::string &field)
{
    return field.size() > 1 && field[0] == 'T' && isdigit((unsigned char)field[1]) ? atol(field.c_str() + 1)
                                                                                  : 0;
}

std::vector<std::string> lines_of_text(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Replaced whole, so kelp never reads a file half written.
void put_file(const std::string &path, const std::string &text)
{
    spit(path + ".new", text);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(kernel_lines, kelps_pressure_memory_detail_and_reclaim_lines_become_unit_named_families)
{
    // kelp records a current kernel's files, then the same files with counters moved on.
    scratch d;
    std::string proc = d / "root/proc";
    ASSERT_EQ(system(("mkdir -p '" + proc + "/pressure'").c_str()), 0);
    const std::string tree = fixtures + "/kernel_current/";
    for (const char *f : {"stat", "cpuinfo", "uptime", "loadavg", "version", "meminfo", "vmstat",
                          "pressure/cpu", "pressure/memory", "pressure/io"})
        put_file(proc + "/" + f, slurp(tree + "proc/" + f));
    std::string file = d / "k.kelp";
    pid_t pid = start_kelp(d / "root", file, "1", "2");
    // The counters move on once the first snapshot is out, so the second one has differences to
    // turn into rates. If the wait times out they stay as they are.
    if (wait_until(file, "PROC,T0001"))
        for (const char *f : {"meminfo", "vmstat", "pressure/cpu", "pressure/memory", "pressure/io"})
            put_file(proc + "/" + f, slurp(tree + "later/" + f));
    int st;
    waitpid(pid, &st, 0);
    std::string rec = slurp(file);
    prog_result r = run_prog(KELP_REPORT_BINARY, {"--openmetrics", file}, {"TZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err;

    // Each column of the second snapshot's line: a sample of the family its
    // unit names, the value in that unit; an empty or -1.0 field none.
    struct {
        const char *tag, *unit;
        double factor;
    } kinds[] = {{"PRESSURE", "percent", 1}, {"MEMDETAIL", "bytes", 1048576},
                 {"VMRECLAIM", "per_second", 1}};
    std::string host, t2;
    // Keyed by the first field of a line. A later line with the same key replaces an earlier one,
    // so header holds the last header seen and data the line of T0002.
    std::map<std::string, std::vector<std::string>> header, data;
    std::istringstream in(rec);
    for (std::string line; std::getline(in, line);) {
        auto f = split_at_commas(line);
        if (f[0] == "AAA" && f.size() > 2 && f[1] == "host")
            host = f[2];
        else if (f[0] == "ZZZZ" && f[1] == "T0002")
            t2 = std::to_string(utc_of(f[2], f[3]));
        else if (f.size() > 2 && f[1] == "T0002")
            data[f[0]] = f;
        else if (f.size() > 2 && snapshot_tag(f[1]) == 0)
            header[f[0]] = f;
    }
    ASSERT_FALSE(t2.empty()) << rec;
    for (auto &k : kinds) {
        ASSERT_TRUE(header.count(k.tag) && data.count(k.tag)) << k.tag << "\n" << rec;
        const auto &h = header[k.tag], &v = data[k.tag];
        // Equal lengths let one index serve for both the column's name and its value.
        ASSERT_EQ(h.size(), v.size()) << k.tag;
        int samples = 0;
        // The first two fields are the tag and then the title or snapshot, so columns begin at 2.
        for (size_t c = 2; c < h.size(); c++) {
            std::string name = h[c];
            for (char &ch : name)
                ch = (char)tolower((unsigned char)ch);
            std::string family = "kelp_" + std::string(k.tag) + "_" + name + "_" + k.unit;
            for (char &ch : family)
                ch = (char)tolower((unsigned char)ch);
            std::string prefix = family + "{host=\"" + host + "\"} ";
            // Takes what stands between the prefix and the timestamp, less the one space before
            // the latter. It stays empty when no sample has T0002's time, which is how an absent
            // value is recognised.
            std::string found;
            for (auto &l : lines_of_text(r.out))
                if (l.rfind(prefix, 0) == 0 && l.size() > t2.size() &&
                    l.compare(l.size() - t2.size(), t2.size(), t2) == 0)
                    found = l.substr(prefix.size(), l.size() - prefix.size() - t2.size() - 1);
            if (v[c].empty() || v[c] == "-1.0") {
                EXPECT_EQ(found, "") << family;
                continue;
            }
            ASSERT_NE(found, "") << family << " " << v[c];
            EXPECT_NEAR(atof(found.c_str()), atof(v[c].c_str()) * k.factor, 1e-6) << family;
            samples++;
        }
        // At least six columns must really have been compared; otherwise a line full of empty
        // fields would pass.
        EXPECT_GT(samples, 5) << k.tag;
    }
}

}   // namespace

namespace {

// kelp records a machine whose devices change under it: a disk listed ahead
// of the one there before, then gone again; an interface removed and another
// added. Only the new ones move, so a value read under the wrong label shows.
// kelp-report, on the file as written and sorted, gives every sample its own
// device's value.
TEST(items, kelps_recording_of_a_changing_machine_keeps_each_device_under_its_label)
{
    scratch d;
    const std::string basic = fixtures + "/basic/proc/";
    // Builds one root for kelp to read. Everything but the disks and interfaces is linked from the
    // basic fixture, so those two are all that differs between the trees.
    auto tree = [&](const std::string &name, const std::string &diskstats, const std::string &netdev) {
        std::string t = d / name;
        mkdir(t.c_str(), 0755);
        mkdir((t + "/proc").c_str(), 0755);
        mkdir((t + "/proc/net").c_str(), 0755);
        mkdir((t + "/etc").c_str(), 0755);
        for (const char *f : {"stat", "cpuinfo", "meminfo", "vmstat", "loadavg", "uptime", "version"})
            symlink((basic + f).c_str(), (t + "/proc/" + f).c_str());
        spit(t + "/etc/mtab", "");
        spit(t + "/proc/diskstats", diskstats);
        spit(t + "/proc/net/dev", "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" +
                                      netdev);
    };
    // A diskstats line for a disk that only reads. The number of reads is made up as one per 8
    // sectors, the write fields are 0, and ms serves for the read time and both busy times.
    auto disk = [](const char *name, int minor, long sectors, long ms) {
        char l[256];
        snprintf(l, sizeof l, "   7 %d %s %ld 0 %ld %ld 0 0 0 0 0 %ld %ld\n", minor, name,
                 sectors / 8, sectors, ms, ms, ms);
        return std::string(l);
    };
    auto iface = [](const char *name, long bytes) {
        char l[256];
        snprintf(l, sizeof l, "%s: %ld 100 0 0 0 0 0 0 %ld 100 0 0 0 0 0 0\n", name, bytes, bytes);
        return std::string(l);
    };
    // These two go into the trees with the same counters every time, so their rates must be 0. Any
    // other value means that a neighbour's figures were read under their name.
    const std::string vda = disk("vda", 0, 800000, 5000), lo = iface("lo", 5000000);
    tree("s1", vda, lo + iface("eth0", 9000000));
    // loop0 comes ahead of vda and moves it from first to second place, which would confuse
    // anything that matches disks by position. veth1 takes the place that eth0 had.
    tree("s2", disk("loop0", 9, 8000, 100) + vda, lo + iface("veth1", 1000000));
    // loop0 gains 4,000,000 sectors of 512 bytes here, about 2 GB, and veth1 gains 40,000,000
    // bytes in this step and in the next.
    tree("s3", disk("loop0", 9, 4008000, 600) + vda, lo + iface("veth1", 41000000));
    tree("s4", vda, lo + iface("veth1", 81000000));
    std::string root = d / "root";
    point_root(root, d / "s1");
    std::string file = d / "run.kelp";
    pid_t pid = start_kelp(root, file, "1", "4");
    // Each tree is read for one snapshot: on to the next once a snapshot is out.
    for (const char *next : {"s2", "s3", "s4"}) {
        // The tag to wait for is that of the snapshot before: s2 waits for T0001, s3 for T0002 and
        // s4 for T0003.
        std::string tag = std::string("NET,T000") + (char)('1' + (next[1] - '2'));
        if (wait_until(file, tag))
            point_root(root, d / next);
    }
    int st;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    std::string text = slurp(file);
    std::vector<std::string> lines = lines_of_text(text);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (auto &l : lines)
        sorted += l + "\n";
    for (const std::string &t : {text, sorted}) {
        spit(d / "r.kelp", t);
        prog_result om = run_prog(KELP_REPORT_BINARY, {"--openmetrics", d / "r.kelp"}, {"TZ=UTC"});
        EXPECT_EQ(om.status, 0) << om.err;
        // sample values by family and label value
        std::map<std::string, std::vector<double>> seen;
        for (const std::string &l : lines_of_text(om.out)) {
            for (const char *family : {"kelp_diskbusy_percent{", "kelp_diskread_bytes_per_second{",
                                       "kelp_net_read_bytes_per_second{"}) {
                if (l.rfind(family, 0) != 0)
                    continue;
                // The first label is the host, so the search starts at the comma behind it and
                // skips the two characters =" to reach the device name.
                size_t q = l.find("=\"", l.find(',')) + 2;
                std::string who = l.substr(q, l.find('"', q) - q);
                // atof stops at the space before the timestamp.
                double v = atof(l.c_str() + l.find("} ") + 2);
                seen[std::string(family) + who].push_back(v);
            }
        }
        for (const char *still : {"kelp_diskbusy_percent{vda", "kelp_diskread_bytes_per_second{vda",
                                  "kelp_net_read_bytes_per_second{lo"}) {
            // One sample for each of the four snapshots. Looking up a key that was never seen
            // makes an empty list, which fails here before anything indexes it.
            ASSERT_EQ(seen[still].size(), 4u) << still << "\n" << om.out;
            for (double v : seen[still])
                EXPECT_EQ(v, 0.0) << still;   // its counters never moved
        }
        // loop0: its first interval has no rate, the next one the 2 GB it read;
        // then it is gone, with no sample.
        auto &loop0 = seen["kelp_diskread_bytes_per_second{loop0"];
        // loop0 was in s2 and s3 only.
        ASSERT_EQ(loop0.size(), 2u) << om.out;
        EXPECT_EQ(loop0[0], 0.0);
        // About 2 GB in an interval of nominally one second; the low bound leaves room for one
        // that stretched to about four on a busy machine.
        EXPECT_GT(loop0[1], 5e8);
        auto &eth0 = seen["kelp_net_read_bytes_per_second{eth0"];
        // eth0 was in s1 alone, and a first snapshot has nothing earlier to take a difference
        // from.
        ASSERT_EQ(eth0.size(), 1u);
        EXPECT_EQ(eth0[0], 0.0);
        auto &veth1 = seen["kelp_net_read_bytes_per_second{veth1"];
        // Present in s2, s3 and s4. The first sample is 0 rather than a rate worked out against
        // eth0's old counters, and the next two reflect 40 MB each.
        ASSERT_EQ(veth1.size(), 3u);
        EXPECT_EQ(veth1[0], 0.0);
        EXPECT_GT(veth1[1], 1e7);
        EXPECT_GT(veth1[2], 1e7);
    }
}

}   // namespace
