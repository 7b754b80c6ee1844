// The configuration capture in a real recording: one BBBP block after the
// section header lines and before the first snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

const std::string basic_root = std::string("KELP_ROOT=") + KELP_FIXTURES + "/basic";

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
        if (rest.find(",\"") == std::string::npos)
            titles.push_back(rest);
    }
    ASSERT_EQ(titles.size(), 31u);
    EXPECT_EQ(titles[3], "/proc/cpuinfo");
    EXPECT_EQ(titles[13], "/proc/diskinfo");
    EXPECT_EQ(titles[30], "netstat -r");

    // The commands read this machine's files, not the fixture tree.
    std::string version = read_file("/proc/version");
    version.erase(version.find_last_not_of('\n') + 1);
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
    EXPECT_EQ(first_starting(lines, "CPU001,CPU 1"), 0u);
}

} // namespace
