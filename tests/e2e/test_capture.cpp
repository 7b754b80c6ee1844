// The configuration capture in a real recording: one BBBP block after the
// section header lines and before the first snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "e2e/e2e_util.h"
#include "hung_sleep.h"

namespace {

// Records with the real binary in a scratch directory, then reads the recording back as lines and
// checks where the BBBP block stands and what it holds. bbbp_block and first_starting turn the
// text into line indexes, and the tests compare those to prove order and adjacency. The last test
// swaps in commands that hang, by way of the capture shell or the search path, and measures how
// long the whole run takes.
const std::string basic_root = std::string("KELP_ROOT=") + KELP_FIXTURES + "/basic";

// Without a BBBP line, first stays npos, so tests check it before they use it as an index.
struct block {
    size_t first = std::string::npos, last = 0, count = 0;
};

block bbbp_block(const std::vector<std::string> &lines)
{
    block b;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].rfind("BBBP,", 0) != 0)
            continue;
        if (b.first == std::string::npos)
            b.first = i;
        b.last = i;
        b.count++;
    }
    return b;
}

// Returns npos when no line matches. As the largest size_t, it also fails a check that the line
// comes before the block.
size_t first_starting(const std::vector<std::string> &lines, const std::string &tag)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].rfind(tag, 0) == 0)
            return i;
    return std::string::npos;
}

TEST(capture, bbbp_block_between_the_headers_and_the_first_snapshot)
{
    scratch_dir dir;
    run_result r =
        run_kelp({"-F", "f.kelp", "-s", "1", "-c", "1"}, {basic_root, "KELPDEBUG=1"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = split_lines(read_file(dir / "f.kelp"));
    block b = bbbp_block(lines);
    ASSERT_NE(b.first, std::string::npos);
    EXPECT_EQ(b.last - b.first + 1, b.count) << "the block is not in one piece";
    EXPECT_EQ(lines[b.first], "BBBP,000,/etc/release");

    size_t zzzz = first_starting(lines, "ZZZZ,T0001");
    ASSERT_NE(zzzz, std::string::npos);
    // Equality, not just a later position, shows that nothing stands between the block and the
    // first snapshot.
    EXPECT_EQ(zzzz, b.last + 1);
    for (const char *header : {"CPU_ALL,CPU Total", "PROC,Processes", "AAA,note2"})
        EXPECT_LT(first_starting(lines, header), b.first) << header;

    // Numbered 000 on without a gap, and the titles in the table's order.
    std::vector<std::string> titles;
    for (size_t i = b.first; i <= b.last; i++) {
        char num[32];
        snprintf(num, sizeof num, "BBBP,%03zu,", i - b.first);
        ASSERT_EQ(lines[i].rfind(num, 0), 0u) << lines[i];
        std::string rest = lines[i].substr(strlen(num));
        // A title line ends after the title, while an output line goes on with a comma and a
        // quoted text.
        if (rest.find(",\"") == std::string::npos)
            titles.push_back(rest);
    }
    // Fixes the size before the indexes below, the highest of which is 30.
    ASSERT_EQ(titles.size(), 31u);
    EXPECT_EQ(titles[3], "/proc/cpuinfo");
    EXPECT_EQ(titles[13], "/proc/diskinfo");
    // The check that follows writes the last number without padding, so it matches the three-digit
    // form only if the block has 101 lines or more.
    EXPECT_EQ(titles[30], "netstat -r");
    // Numeric addresses: no name server is asked.
    EXPECT_EQ(lines[b.last], "BBBP," + std::to_string(b.count - 1) +
                                 ",netstat -r,\"stand-in for netstat -rn 2>/dev/null\"");

    // The commands read this machine's files, not the fixture tree.
    std::string version = read_file("/proc/version");
    version.erase(version.find_last_not_of('\n') + 1);
    // The first line that mentions the path is its title, and the output is on the line after it.
    size_t at = b.first;
    while (at < lines.size() && lines[at].find(",/proc/version") == std::string::npos)
        at++;
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at + 1].substr(lines[at + 1].find(",\"") + 2),
              version + "\"");
}

TEST(capture, rrd_recordings_carry_it_too)
{
    scratch_dir dir;
    run_result r = run_kelp({"-R", "-F", "r.kelp", "-s", "1", "-c", "1"},
                            {basic_root, "KELPDEBUG=1"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = split_lines(read_file(dir / "r.kelp"));
    block b = bbbp_block(lines);
    ASSERT_NE(b.first, std::string::npos);
    EXPECT_EQ(lines[b.first], "BBBP,000,/etc/release");
    EXPECT_EQ(b.last - b.first + 1, b.count);
    EXPECT_LT(b.last, first_starting(lines, "rrdtool update"));
    // Index 0 means that the CPU 1 header opens this kind of recording.
    EXPECT_EQ(first_starting(lines, "CPU001,CPU 1"), 0u);
}

// The monotonic clock ignores changes to the time of day, so the difference of two readings is a
// true duration.
double seconds_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

std::string executable(const scratch_dir &dir, const std::string &name, const std::string &text)
{
    std::string path = dir / name;
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    // Closing flushes the text, and Linux refuses to execute a file that is still open for
    // writing.
    fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

// A capture command or a release command that never ends holds up the start
// by its limit only, is cut short, and leaves no process behind.
TEST(capture, a_command_that_never_ends_holds_up_the_start_by_its_limit)
{
    scratch_dir dir;
    // The directory must exist before the cat script is written, as fopen does not create it.
    mkdir((dir / "bin").c_str(), 0755);
    hung_sleep netstat, cat;
    // The second argument is the command to capture. Only netstat hangs, and other commands print
    // a line naming themselves.
    std::string shell = executable(dir, "capture-sh",
                                   "#!/bin/sh\ncase \"$2\" in netstat*) " + netstat.cmd() +
                                       ";; esac\nprintf 'stand-in for %s\\n' \"$2\"\n");
    // The release lookup finds cat through the search path.
    executable(dir, "bin/cat", "#!/bin/sh\n" + cat.cmd() + "\n");
    // Only a hung capture command leaves a timeout line in the recording. The hung release lookup
    // is seen by the delay alone.
    const struct {
        const char *what;
        std::vector<std::string> env;
        const hung_sleep &hung;
        bool timed_out_line;
    } cases[] = {
        {"the routing table", {"KELP_CAPTURE_SHELL=" + shell}, netstat, true},
        {"the release files", {"PATH=" + dir.path + "/bin:" + getenv("PATH")}, cat, false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> env = c.env;
        env.insert(env.end(), {basic_root, "KELPDEBUG=1"});
        double start = seconds_now();
        // The 30 seconds lie well above the 10 allowed below. If kelp itself hung, it would be
        // killed and give status 137, that is 128 + 9.
        run_result r = run_kelp({"-F", "f.kelp", "-s", "1", "-c", "1"}, env, dir.path, 30);
        double took = seconds_now() - start;
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        // 5 s of the limit, about 2 s of a normal run of one snapshot.
        EXPECT_GE(took, 5.0) << c.what;
        EXPECT_LT(took, 10.0) << c.what;
        std::string text = read_file(dir / "f.kelp");
        EXPECT_EQ(lines_starting(text, "ZZZZ,T0001").size(), 1u) << c.what;
        auto cut = lines_starting(text, "BBBP,");
        size_t n = 0;
        // Each comparison adds 0 or 1, so n is the number of timeout lines.
        for (auto &l : cut)
            n += l.find(",netstat -r,\"timed out after 5 s\"") != std::string::npos;
        EXPECT_EQ(n, c.timed_out_line ? 1u : 0u) << c.what << text;
        EXPECT_FALSE(c.hung.left_behind()) << c.what;
    }
}

} // namespace
