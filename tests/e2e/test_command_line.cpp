// Command lines kelp cannot use, and interactive mode without a terminal: a
// message, the usage on standard error and exit 1, never a run taken for a
// success.
#include <gtest/gtest.h>

#include <regex>

#include <dirent.h>

#include "e2e_util.h"

namespace {

// Runs kelp with arguments it must refuse and checks the exit status, the empty standard output
// and the exact text on standard error. A table pairs each command line with a pattern for its
// message, and the usage that follows is compared with a fixture. The refused runs share one
// directory, which must still be empty before the accepted forms are tried in it. A last test
// starts the interactive mode without a terminal.
const std::string fixtures = KELP_FIXTURES;
const std::string basic_root = "KELP_ROOT=" + fixtures + "/basic";

TEST(usage, bad_command_lines_exit_1_with_a_message_and_the_usage)
{
    const std::string hint = read_file(fixtures + "/usage/hint.txt");
    // read_file gives an empty string for a missing file, and an empty hint would match a run that
    // printed no usage.
    ASSERT_FALSE(hint.empty());
    // These texts become part of a regex, so the parentheses are escaped to match literally.
    const std::string seconds = "give a whole number of seconds \\(0 or more\\)";
    const std::string snapshots = "give a whole number of snapshots \\(0 or more\\)";
    const struct {
        std::vector<std::string> args;
        std::string message;   // the first line of standard error, a regex
    } cases[] = {
        {{"-Q"}, ".*: invalid option -- 'Q'"},
        {{"-s"}, ".*: option requires an argument -- 's'"},
        {{"-f", "-F"}, ".*: option requires an argument -- 'F'"},
        {{"-s", "abc"}, "kelp: -s abc is not valid; " + seconds},
        {{"-f", "-s2x"}, "kelp: -s 2x is not valid; " + seconds},
        {{"-f", "-s", "-5"}, "kelp: -s -5 is not valid; " + seconds},
        {{"-s", ""}, "kelp: -s  is not valid; " + seconds},
        {{"-f", "-c", "-1"}, "kelp: -c -1 is not valid; " + snapshots},
        {{"-c", "ten"}, "kelp: -c ten is not valid; " + snapshots},
        {{"-c", "99999999999"}, "kelp: -c 99999999999 is not valid; " + snapshots},
        {{"-f", "-d", "many"}, "kelp: -d many is not valid; give a whole number of disks"},
        {{"-f", "-l", "64k"}, "kelp: -l 64k is not valid; give a whole number of disks per line"},
        {{"-f", "-I", "abc"}, "kelp: -I abc is not valid; give a percentage of 0 or more"},
        {{"-f", "-I", "-1"}, "kelp: -I -1 is not valid; give a percentage of 0 or more"},
    };
    scratch_dir dir;
    for (const auto &c : cases) {
        std::string what = testing::PrintToString(c.args);
        run_result r = run_kelp(c.args, {basic_root, "KELPDEBUG=1"}, dir.path, 20);
        // A run that went on recording would be killed after 20 seconds and give 137, not 1.
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        size_t nl = r.err.find('\n');
        // Without a newline there is no first line to split off, and the checks below depend on
        // nl.
        ASSERT_NE(nl, std::string::npos) << what << ": " << r.err;
        // regex_match must cover the whole line, so extra text around the message fails too.
        EXPECT_TRUE(std::regex_match(r.err.substr(0, nl), std::regex(c.message)))
            << what << ": " << r.err.substr(0, nl);
        EXPECT_EQ(r.err.substr(nl + 1), hint) << what;
    }
    // This has to come before the accepted run below, which writes its recording into the same
    // directory.
    DIR *d = opendir(dir.path.c_str());
    int entries = 0;
    while (dirent *e = readdir(d))
        entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 0) << "a refused command line records nothing";

    // What the usage offers still works: -? and -h, -s 0, a fraction for -I.
    EXPECT_EQ(run_kelp({"-?"}).status, 0);
    EXPECT_EQ(run_kelp({"-h"}).status, 0);
    // A leading plus sign is accepted, so "+2" asks for two snapshots and gives two ZZZZ lines.
    run_result r = run_kelp({"-F", "f", "-s", "0", "-c", "+2", "-I", "0.5"},
                            {basic_root, "KELPDEBUG=1"}, dir.path, 20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(read_file(dir / "f"), "ZZZZ").size(), 2u);
}

TEST(interactive, without_a_terminal_says_so_and_exits_1)
{
    // Standard input is /dev/null and output a pipe: nothing of curses.
    run_result r = run_kelp({}, {basic_root, "TERM=xterm-256color"}, "", 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelp: standard input is not a terminal; the interactive screen needs a "
                     "terminal that can move the cursor (-f or -F record without a screen)\n");
}

} // namespace
