// Release detection: the splitter on text, and find_release with its commands
// pointed at fixture files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelp/sections.h"
#include "run/shell.h"
#include "stats/ident/ident.h"
#include "test_util.h"

namespace {

// Runs read_release on a string through a memory stream. The size is passed explicitly, so NUL
// bytes inside the text reach the splitter. If no stream can be opened the result is an empty
// list, which is also what an empty text must give.
std::vector<std::string> split(const std::string &text, int max = 4)
{
    std::string entry[RELEASE_ENTRIES];
    FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    int n = in ? read_release(in, entry, max) : 0;
    if (in)
        fclose(in);
    return std::vector<std::string>(entry, entry + n);
}

// A piece takes up to 69 characters including the line feed, and the last character of a full
// piece is dropped whatever it is. A line of 68 and its line feed fit exactly. With 69 characters
// the X is dropped and the line feed alone forms the next, empty piece. A shorter piece loses its
// end only if that is a line feed, so "two" at the end of the text stays whole.
TEST(read_release, pieces_of_69_characters_keep_68)
{
    const std::string a68(68, 'a'), b1 = "b";
    struct tcase {
        const char *what;
        std::string text;
        std::vector<std::string> entries;
    };
    const tcase cases[] = {
        {"two lines", "Corvane Linux 9.2\nKERNEL 6.1\n", {"Corvane Linux 9.2", "KERNEL 6.1"}},
        {"70 characters: the 69th is lost, the 70th is the next entry", a68 + "X" + b1 + "\n",
         {a68, "b"}},
        {"69 characters: the line feed makes an empty entry", a68 + "X\n", {a68, ""}},
        {"68 characters fit", a68 + "\n", {a68}},
        {"at most four entries", "1\n2\n3\n4\n5\n", {"1", "2", "3", "4"}},
        {"a long line counts as two", a68 + "XY\n3\n4\n5\n", {a68, "Y", "3", "4"}},
        {"empty lines are entries", "\n\nz\n", {"", "", "z"}},
        {"a short last line without line feed stays whole", "one\ntwo", {"one", "two"}},
        {"nothing", "", {}},
        {"a NUL byte makes an empty piece", std::string("\0\nrest\n", 7), {"", "rest"}},
    };
    for (const tcase &c : cases)
        EXPECT_EQ(split(c.text), c.entries) << c.what;
}

// release_commands holds plain pointers, so cat and lsb keep the command texts alive while
// find_release uses them. The original pointers are saved when the fixture is constructed, before
// a test can replace them.
struct release : ::testing::Test {
    temp_tree tree;
    std::string cat, lsb;
    const char *saved[2] = {release_commands[0], release_commands[1]};
    void TearDown() override
    {
        // Put back while cat and lsb still exist, so the global table is not left pointing into
        // destroyed strings.
        release_commands[0] = saved[0];
        release_commands[1] = saved[1];
        shell_path = "/bin/sh";
        release_reset();
    }
    void point_at(const std::string &cat_cmd, const std::string &lsb_cmd)
    {
        // Copied first, because the arguments are often temporaries. A later call may move the
        // text, so both pointers are taken anew each time.
        cat = cat_cmd;
        lsb = lsb_cmd;
        release_commands[0] = cat.c_str();
        release_commands[1] = lsb.c_str();
    }
};

TEST_F(release, two_release_files_and_the_release_tool)
{
    tree.write("etc/corvane-release", "Corvane Linux release 9.2 (Ridge)\n");
    tree.write("etc/os-release", "NAME=\"Corvane\"\nID=corvane\nVERSION=\"9.2\"\n");
    tree.write("etc/issue", "not a release file\n");
    // The tool prints five lines, one more than is kept. It also echoes its arguments to stderr,
    // which the command discards, so they must not show up among the entries.
    tree.write("bin/lsb",
               "#!/bin/sh\necho \"$*\" >&2\nprintf 'Distributor ID:\\tCorvane\\nDescription:\\t"
               "Corvane 9.2\\nRelease:\\t9.2\\nCodename:\\tRidge\\nExtra: line\\n'\n");
    // The script is run by its path and so needs the execute bit.
    chmod((tree.root + "/bin/lsb").c_str(), 0755);
    point_at("cat " + tree.root + "/etc/*ease 2>/dev/null", tree.root + "/bin/lsb -idrc 2>/dev/null");
    find_release();
    // The shell sorts the pattern's matches: corvane-release before os-release.
    EXPECT_EQ(easy[0], "Corvane Linux release 9.2 (Ridge)");
    // One line of the first file and three of the second fill the four entries.
    EXPECT_EQ(easy[1], "NAME=\"Corvane\"");
    EXPECT_EQ(easy[2], "ID=corvane");
    EXPECT_EQ(easy[3], "VERSION=\"9.2\"");
    EXPECT_EQ(easy[4], "");
    EXPECT_EQ(lsb_release[0], "Distributor ID:\tCorvane");
    EXPECT_EQ(lsb_release[3], "Codename:\tRidge");
    EXPECT_EQ(lsb_release[4], "");
}

TEST_F(release, nothing_found_leaves_not_found_in_entry_0)
{
    point_at("cat " + tree.root + "/etc/*ease 2>/dev/null",
             tree.root + "/usr/bin/lsb_release -idrc 2>/dev/null");
    // Left over from an earlier run, as it were; find_release must clear it even when it finds
    // nothing.
    easy[2] = "stale";
    find_release();
    EXPECT_EQ(easy[0], "not found");
    EXPECT_EQ(lsb_release[0], "not found");
    for (int i = 1; i < RELEASE_ENTRIES; i++) {
        EXPECT_EQ(easy[i], "") << i;
        EXPECT_EQ(lsb_release[i], "") << i;
    }

    // No shell at all: the same.
    tree.write("etc/a-release", "A 1\n");
    // Now there is a matching file and a command with output, so "not found" can only come from
    // the shell that cannot be started.
    point_at("cat " + tree.root + "/etc/*ease 2>/dev/null", "echo x");
    shell_path = "/nonexistent/sh";
    find_release();
    EXPECT_EQ(easy[0], "not found");
    EXPECT_EQ(lsb_release[0], "not found");
}

TEST_F(release, a_long_release_line_goes_on_in_the_next_entry)
{
    // 77 characters long: entry 0 gets the first 68 and ends in "relea", the "s" is dropped, and
    // entry 1 goes on with "e 12 SP4".
    std::string line = "Corvane Enterprise Server for Partitioned Big-Endian Machines, release 12 SP4";
    tree.write("etc/corvane-release", line + "\nsecond\n");
    point_at("cat " + tree.root + "/etc/*ease 2>/dev/null", "true");
    find_release();
    EXPECT_EQ(easy[0], line.substr(0, 68));
    EXPECT_EQ(easy[1], line.substr(69));
    EXPECT_EQ(easy[2], "second");
    EXPECT_EQ(lsb_release[0], "not found");
}

TEST_F(release, a_command_that_never_ends_keeps_what_it_gave)
{
    hung_sleep hung;
    // The echo comes before the hang, so there is output to keep when the time limit ends the
    // command.
    point_at("echo 'Corvane Linux 9.2'; " + hung.cmd(), "echo 'Release: 9.2'");
    double start = seconds_now();
    find_release();
    double took = seconds_now() - start;
    EXPECT_EQ(easy[0], "Corvane Linux 9.2");
    EXPECT_EQ(easy[1], "");
    EXPECT_EQ(lsb_release[0], "Release: 9.2");   // the next command still runs
    // The time must be about one limit, not two, because the second command ends by itself.
    EXPECT_GE(took, RELEASE_LIMIT_MS / 1000.0 - 0.1);
    EXPECT_LT(took, RELEASE_LIMIT_MS / 1000.0 + 1.5);
    // The shell must have been waited for, and the sleep it started must be gone too.
    EXPECT_TRUE(no_children());
    EXPECT_FALSE(hung.left_behind());
}

} // namespace
