/*
 * Checks the cached reading of kernel text files against a temporary tree that KELP_ROOT points
 * to. A fixture test writes a file under the tree, reads it through proc_read or the kelp_
 * functions, and compares lines, marks and error text. Within one interval proc_read answers from
 * its cache, so a test that changes a file must start a new interval or call proc_init before it
 * reads again. The entries in proc[], reread and proc_cpu_done are globals shared by the tests,
 * which is why the fixture initialises them around each one. The last test works without the
 * fixture on the real files of the machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"
#include "test_util.h"

namespace {

struct procfs_test : ::testing::Test {
    temp_tree tree;
    void SetUp() override
    {
        // Set before proc_init, so that the initialised state belongs to this tree; the prefix
        // test below also calls proc_init after it changes the variable.
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        reread = 0;
        proc_init();
    }
    void TearDown() override
    {
        // Leaves neither the root nor a reread of 1 behind for the next test in the process.
        unsetenv("KELP_ROOT");
        reread = 0;
        proc_init();
    }
};

TEST_F(procfs_test, reads_once_per_interval_and_again_after_the_mark_is_cleared)
{
    tree.write("proc/stat", "cpu  1 2 3 4\ncpu0 1 2 3 4\n");
    proc_read(PROC_STAT);
    // ASSERT rather than EXPECT, because the checks that follow index the lines counted here.
    ASSERT_EQ(proc[PROC_STAT].lines, 2);
    EXPECT_STREQ(proc[PROC_STAT].line[0], "cpu  1 2 3 4");
    EXPECT_STREQ(proc[PROC_STAT].line[1], "cpu0 1 2 3 4");
    // The entry after the last line is readable and empty: with two lines, line[2] is "".
    EXPECT_STREQ(proc[PROC_STAT].line[2], "");

    tree.write("proc/stat", "cpu  5 6 7 8\ncpu0 5 6 7 8\nctxt 9\n");
    // Set by hand as if the CPU parser had run. A cached read must leave it at 1; only newly read
    // text puts it back to 0.
    proc_cpu_done = 1;
    proc_read(PROC_STAT);   // same interval: cached
    EXPECT_EQ(proc[PROC_STAT].lines, 2);
    EXPECT_EQ(proc_cpu_done, 1);

    switcher();   // a new interval
    proc_read(PROC_STAT);
    EXPECT_EQ(proc[PROC_STAT].lines, 3);
    EXPECT_STREQ(proc[PROC_STAT].line[0], "cpu  5 6 7 8");
    EXPECT_EQ(proc_cpu_done, 0);   // new text: the CPU parser must run again
}

TEST_F(procfs_test, kept_open_file_follows_rewrites_in_place_and_reread_reopens)
{
    std::string path = tree.write("proc/loadavg", "0.10 0.20 0.30 1/100 42\n");
    proc_read(PROC_LOADAVG);
    ASSERT_NE(proc[PROC_LOADAVG].fp, nullptr);

    // A file replaced by rename is only seen when it is reopened.
    tree.write("proc/loadavg.new", "9.00 9.00 9.00 1/100 43\n");
    // The rename puts another file under the same name, while the open stream still refers to the
    // old one. That is why the next read gives 0.10 again and not 9.00.
    rename((tree.root + "/proc/loadavg.new").c_str(), path.c_str());
    // Without the new interval the old text would come from the cache, and the check would say
    // nothing about the open stream.
    proc_new_interval();
    proc_read(PROC_LOADAVG);
    EXPECT_STREQ(proc[PROC_LOADAVG].line[0], "0.10 0.20 0.30 1/100 42");

    reread = 1;
    // proc_init applies the changed reread and also lets the next proc_read go to the file without
    // a new interval.
    proc_init();
    proc_read(PROC_LOADAVG);
    EXPECT_EQ(proc[PROC_LOADAVG].fp, nullptr);
    EXPECT_STREQ(proc[PROC_LOADAVG].line[0], "9.00 9.00 9.00 1/100 43");
    tree.write("proc/loadavg.new", "1.00 2.00 3.00 1/100 44\n");
    rename((tree.root + "/proc/loadavg.new").c_str(), path.c_str());
    // No proc_init this time: with reread set the file is opened by name at each read, so a new
    // interval is enough to see the second rename.
    proc_new_interval();
    proc_read(PROC_LOADAVG);
    EXPECT_STREQ(proc[PROC_LOADAVG].line[0], "1.00 2.00 3.00 1/100 44");
}

TEST_F(procfs_test, missing_file_keeps_previous_lines_and_records_the_error)
{
    std::string path = tree.write("proc/uptime", "100.5 200.25\n");
    // Makes the second read open the file by name. A stream kept open would go on giving the text
    // after the unlink, and nothing would fail.
    reread = 1;
    proc_read(PROC_UPTIME);
    unlink(path.c_str());
    proc_new_interval();
    proc_read(PROC_UPTIME);
    // The message has the path as the caller knows it, without the root of the tree.
    EXPECT_STREQ(errorstr, "failed to open file /proc/uptime");
    // A failed read does not count as the read of this interval, though the lines of the last good
    // one stay usable.
    EXPECT_EQ(proc[PROC_UPTIME].read_this_interval, 0);
    EXPECT_STREQ(proc[PROC_UPTIME].line[0], "100.5 200.25");
}

TEST_F(procfs_test, large_stat_is_read_whole_with_every_line_indexed)
{
    std::string text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
    for (int i = 0; i < 512; i++)
        text += "cpu" + std::to_string(i) + " 100 200 300 400 500 600 700 800 0 0\n";
    std::string intr = "intr 123456";
    // Gives one line of 11 + 3000 * 2 = 6011 characters, longer than a 4096-byte buffer.
    for (int i = 0; i < 3000; i++)
        intr += " 0";
    text += intr + "\nctxt 999\nbtime 1700000000\nprocesses 5000\nprocs_running 3\nprocs_blocked 1\n";
    ASSERT_GT(text.size(), 20000u);
    tree.write("proc/stat", text);
    proc_read(PROC_STAT);
    ASSERT_EQ(proc[PROC_STAT].lines, 1 + 512 + 6);
    EXPECT_EQ(proc[PROC_STAT].line[513], intr);
    EXPECT_STREQ(proc[PROC_STAT].line[518], "procs_blocked 1");
}

TEST_F(procfs_test, tabs_become_blanks)
{
    tree.write("proc/cpuinfo", "processor\t: 0\ncpu\t\t: ppc64\n");
    proc_read(PROC_CPUINFO);
    EXPECT_STREQ(proc[PROC_CPUINFO].line[0], "processor : 0");
    // Each tab becomes one blank, with no merging and no alignment: two tabs give two blanks.
    EXPECT_STREQ(proc[PROC_CPUINFO].line[1], "cpu  : ppc64");
}

// The expected lines end with the empty entry that follows the last real line, so the list is one
// longer than the line count.
struct version_case {
    const char *text;
    std::vector<std::string> lines;
};

TEST_F(procfs_test, version_text_is_split_into_its_parts)
{
    const version_case cases[] = {
        {"Linux version 6.1.0-18-powerpc64le (debian-kernel@lists.debian.org) (gcc-12 (Debian "
         "12.2.0-14) 12.2.0, GNU ld (GNU Binutils for Debian) 2.40) #1 SMP Debian 6.1.76-1 "
         "(2024-02-01)\n",
         {"Linux version 6.1.0-18-powerpc64le (debian-kernel@lists.debian.org)",
          "(gcc-12 (Debian 12.2.0-14) 12.2.0, GNU ld (GNU Binutils for Debian) 2.40)",
          "#1 SMP Debian 6.1.76-1 (2024-02-01)", ""}},
        // No ") (" and no ") #": one line.
        {"Linux version 2.6.5 (root@build)\n", {"Linux version 2.6.5 (root@build)", ""}},
        // A '#' with a '1' two places on is itself replaced.
        {"Linux version 2.6.16 #a1 x\n", {"Linux version 2.6.16 ", "a1 x", ""}},
    };
    for (const auto &c : cases) {
        tree.write("proc/version", c.text);
        proc_new_interval();
        proc_read(PROC_VERSION);
        // Also keeps the loop below within both lists when the split goes wrong.
        ASSERT_EQ(proc[PROC_VERSION].lines + 1, (int)c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(proc[PROC_VERSION].line[i], c.lines[i]) << c.text;
    }
}

TEST_F(procfs_test, kelp_root_prefixes_every_kernel_path)
{
    EXPECT_EQ(kelp_path("/proc/diskstats"), tree.root + "/proc/diskstats");
    EXPECT_EQ(kelp_path("/etc/mtab"), tree.root + "/etc/mtab");
    tree.write("proc/net/dev", "x\n");
    EXPECT_TRUE(kelp_exists("/proc/net/dev"));
    EXPECT_FALSE(kelp_exists("/proc/partitions"));
    unsetenv("KELP_ROOT");
    proc_init();
    EXPECT_EQ(kelp_path("/proc/diskstats"), "/proc/diskstats");
}

TEST_F(procfs_test, stat_read_without_usable_cpu_lines_keeps_the_previous_text)
{
    const std::string good = "cpu  1 2 3 4\ncpu0 1 2 3 4\nctxt 5\n";
    tree.write("proc/stat", good);
    proc_read(PROC_STAT);
    ASSERT_EQ(proc[PROC_STAT].lines, 3);
    // Refused are texts without a total line, without any per-CPU line, with a total of only two
    // numbers, or with a per-CPU line that has no number. The accepted text at the end shows that
    // one number is enough for cpu0.
    const char *unusable[] = {"", "\n\n", "garbage\nmore garbage\n", "cpu  1 2 3 4\nintr 5\n",
                              "cpu  1 2\ncpu0 1 2 3 4\n", "cpu  1 2 3 4\ncpu0 x\n",
                              "cpu  1 2 3 4"};
    for (const char *text : unusable) {
        tree.write("proc/stat", text);
        unsigned long generation = proc[PROC_STAT].generation;
        // Cleared in each pass, or the message of the previous text would satisfy the check.
        errorstr[0] = '\0';
        proc_new_interval();
        proc_cpu_done = 1;
        proc_read(PROC_STAT);
        EXPECT_EQ(proc[PROC_STAT].lines, 3) << text;
        EXPECT_STREQ(proc[PROC_STAT].line[2], "ctxt 5") << text;
        EXPECT_EQ(proc[PROC_STAT].generation, generation) << text;
        EXPECT_EQ(proc_cpu_done, 1) << "nothing new to parse: " << text;
        EXPECT_STREQ(errorstr, "no CPU lines in file /proc/stat") << text;
    }
    // A short per-CPU line is still the kernel's text.
    tree.write("proc/stat", "cpu  1 2 3 4\ncpu0 9\n");
    proc_new_interval();
    proc_read(PROC_STAT);
    EXPECT_EQ(proc[PROC_STAT].lines, 2);
}

TEST_F(procfs_test, only_regular_files_are_read_and_none_blocks)
{
    tree.write("proc/diskstats", "8 0 sda 1 2 3\n");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    mkfifo((tree.root + "/proc/fifo").c_str(), 0600);
    // /dev/zero never reports an end, so reading it whole would not finish by itself.
    symlink("/dev/zero", (tree.root + "/proc/zero").c_str());
    // A link is judged by its target: this one leads to a regular file and is read, the one to the
    // device is not.
    symlink("diskstats", (tree.root + "/proc/link").c_str());
    const struct {
        const char *path;
        bool readable;
    } cases[] = {{"/proc/diskstats", true}, {"/proc/link", true}, {"/proc/fifo", false},
                 {"/proc/zero", false},     {"/proc", false}};
    for (const auto &c : cases) {
        std::vector<char> buf;
        EXPECT_EQ(kelp_read_file(c.path, buf), c.readable) << c.path;
        FILE *f = kelp_fopen(c.path);
        EXPECT_EQ(f != nullptr, c.readable) << c.path;
        if (f)
            fclose(f);
    }
}

TEST_F(procfs_test, whole_file_read_stops_at_the_limit_with_one_message)
{
    std::string path = tree.write("proc/diskstats", "8 0 sda\n");
    // Extends the file with a hole that reads as NUL bytes, so the test needs no 64 MB of disk
    // space.
    ASSERT_EQ(truncate(path.c_str(), (off_t)KERNEL_FILE_LIMIT + 100), 0);   // sparse
    testing::internal::CaptureStderr();
    std::vector<char> buf;
    size_t len = 0;
    ASSERT_TRUE(kelp_read_file("/proc/diskstats", buf, &len));
    EXPECT_EQ(len, KERNEL_FILE_LIMIT);
    // The terminator comes on top of the limit, so the buffer must hold at least len + 1 bytes.
    EXPECT_EQ(buf[len], '\0');
    EXPECT_STREQ(buf.data(), "8 0 sda\n");
    // The second read hits the limit again, yet the captured output must hold the message once.
    ASSERT_TRUE(kelp_read_file("/proc/diskstats", buf, &len));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kelp: a kernel file is longer than 64 MB; the rest of it is not read\n");
}

TEST_F(procfs_test, empty_file_gives_no_lines)
{
    // Unlike /proc/stat, an empty file is accepted here and gives zero lines.
    tree.write("proc/meminfo", "");
    proc_read(PROC_MEMINFO);
    EXPECT_EQ(proc[PROC_MEMINFO].lines, 0);
    EXPECT_STREQ(proc[PROC_MEMINFO].line[0], "");
}

// The kernel hands out record files a page or so per read; stopping at a
// short read must still give every record. /proc/interrupts and
// /proc/slabinfo run to several pages and keep their names between reads.
TEST(record_files, every_record_of_the_real_kernel_files_is_read)
{
    for (const char *path : {"/proc/interrupts", "/proc/slabinfo", "/proc/vmstat", "/proc/diskstats",
                             "/proc/net/dev"}) {
        int fd = open(path, O_RDONLY);
        // Skips what this machine lacks or this user may not read; /proc/slabinfo is often for
        // root only.
        if (fd < 0)
            continue;
        std::vector<char> buf;
        size_t n = read_from_start(fd, buf, READ_RECORDS);
        // The same file read until read gives 0, first field of each line.
        std::vector<char> whole;
        // Counters can change between the two reads, so only the names are compared and the
        // lengths are just printed.
        size_t m = read_from_start(fd, whole, READ_TO_ZERO);
        close(fd);
        // The rule is for tables of short records (interrupts of a machine
        // with hundreds of processors has lines of kilobytes).
        size_t longest = 0;
        for (const char *at = whole.data(); *at;) {
            const char *nl = strchr(at, '\n');
            size_t len = nl ? (size_t)(nl - at) : strlen(at);
            longest = std::max(longest, len);
            // Steps over the line feed only if there is one, so a last line without it ends the
            // loop on the terminator.
            at += len + (nl ? 1 : 0);
        }
        if (longest >= 1024)
            continue;
        auto names = [](const char *text) {
            std::vector<std::string> out;
            std::istringstream in(text);
            // Takes the text before the first blank or colon. An indented line gives an empty name
            // but still counts as a record.
            for (std::string line; std::getline(in, line);)
                out.push_back(line.substr(0, line.find_first_of(" :")));
            return out;
        };
        EXPECT_GT(n, 0u) << path;
        EXPECT_EQ(names(buf.data()), names(whole.data())) << path << " " << n << " of " << m;
    }
}

} // namespace
