/*
 * Checks how command line words, environment variables and the host name turn into the program's
 * global settings, and how snapshot tags, recording file names and event arguments are built from
 * them. The option tests go through parse(), which resets the settings, runs the parser on a
 * made-up command line and leaves the results in globals for the test to read. Those globals and
 * the process environment are shared by the tests, so a test that changes them directly has to put
 * back what a later one could trip over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelp/kelp.h"
#include "main/options.h"
#include "record/record.h"
#include "run/run.h"

namespace {

// The words are taken by value because the parser gets writable char pointers into them. They die
// on return, so whatever a test reads afterwards must not point into argv.
void parse(std::vector<std::string> words)
{
    // Without this reset the settings of the previous call would carry over, such as show_top from
    // -x into the -z row.
    settings_defaults();
    // Has to come before the pointers are collected: inserting moves the strings, and a short
    // string keeps its characters inside the object.
    words.insert(words.begin(), "kelp");
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // argv ends in a null pointer as it does for main, but the count passed on leaves it out:
    // {"-f"} gives a count of 2 and three entries.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    parse_options((int)words.size(), argv.data());
    testing::internal::GetCapturedStdout();
}

struct option_case {
    std::vector<std::string> args;
    int cursed, seconds, maxloops, show_top, show_topmode;
};

TEST(options, presets_and_their_order)
{
    // An explicit -s or -c survives a preset on either side of it, while -t does not survive a
    // later one. So -f alone means 300 seconds and 288 loops, -s 10 with -f gives 10 and 288 in
    // both orders, and -c 0 stays 0.
    const option_case cases[] = {
        {{}, 1, 2, 9999999, 0, 1},
        {{"-s", "10", "-f"}, 0, 10, 288, 0, 3},
        {{"-f", "-s", "10"}, 0, 10, 288, 0, 3},
        {{"-t", "-f"}, 0, 300, 288, 0, 3},   // the preset undoes an earlier -t
        {{"-f", "-t"}, 0, 300, 288, 1, 3},
        {{"-T", "-F", "x"}, 0, 300, 288, 0, 3},
        {{"-x"}, 0, 900, 96, 1, 3},
        {{"-z"}, 0, 900, 96, 0, 3},
        {{"-X"}, 0, 30, 120, 1, 3},
        {{"-R", "-c", "5"}, 0, 300, 5, 0, 3},
        {{"-c", "0", "-fs2"}, 0, 2, 0, 0, 3},
        {{"-s", "0"}, 1, 1, 9999999, 0, 1},      // the screen never spins
        {{"-s", "0", "-f"}, 0, 0, 288, 0, 3},    // back to back
        {{"-s", "-1", "-f"}, 0, 300, 288, 0, 3}, // -1 reads as not given
    };
    for (const auto &c : cases) {
        parse(c.args);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(cursed, c.cursed) << what;
        EXPECT_EQ(seconds, c.seconds) << what;
        EXPECT_EQ(maxloops, c.maxloops) << what;
        EXPECT_EQ(show_top, c.show_top) << what;
        EXPECT_EQ(show_topmode, c.show_topmode) << what;
    }
    // Effects of the presets that have no column in the table.
    parse({"-z"});
    EXPECT_EQ(varperftmp, 1);
    parse({"-R"});
    EXPECT_EQ(show_rrd, 1);
    EXPECT_EQ(show_aaa, 0);
    parse({"-f"});
    EXPECT_TRUE(show_cpu && show_smp && show_disk && show_jfs && show_memory && show_large &&
                show_kernel && show_net && show_all && show_lpar && show_vm);
    EXPECT_FALSE(show_nfs || show_dgroup);
}

TEST(options, disk_counts_are_corrected)
{
    // A -d value below 256 is raised to 256. A -l value from 3 to 250 is kept, and one outside
    // falls back to 100, not to the 150 that stands when -l is absent: 250 stays, 251 becomes 100.
    const struct {
        const char *opt, *value;
        int diskmax, per_line;
    } cases[] = {
        {"-d", "100", 256, 150}, {"-d", "255", 256, 150}, {"-d", "256", 256, 150},
        {"-d", "1000", 1000, 150}, {"-l", "2", 256, 100}, {"-l", "3", 256, 3},
        {"-l", "250", 256, 250}, {"-l", "251", 256, 100}, {"-d", "-5", 256, 150},
    };
    for (const auto &c : cases) {
        parse({c.opt, c.value});
        EXPECT_EQ(diskmax, c.diskmax) << c.opt << c.value;
        EXPECT_EQ(disks_per_line, c.per_line) << c.opt << c.value;
    }
}

TEST(options, name_filter)
{
    parse({"-C", "ksh:vi:syncd"});
    ASSERT_EQ(cmdfound, 3);
    EXPECT_STREQ(cmdlist[0], "ksh");
    EXPECT_STREQ(cmdlist[1], "vi");
    EXPECT_STREQ(cmdlist[2], "syncd");

    // An empty list counts no names yet still stores an empty string in entry 0, so the count and
    // not the first entry tells whether there is a filter. The "vi" of the previous call is gone
    // from entry 1.
    parse({"-C", ""});
    EXPECT_EQ(cmdfound, 0);
    EXPECT_STREQ(cmdlist[0], "");
    EXPECT_EQ(cmdlist[1], nullptr);

    // After the 64th name further ':' stay inside the last one.
    std::string many;
    // Builds "0:1:...:65", 66 names for 64 places, so the last entry, index 63, keeps the
    // remaining three.
    for (int i = 0; i < 66; i++)
        many += (i ? ":" : "") + std::to_string(i);
    parse({"-C", many});
    EXPECT_EQ(cmdfound, 64);
    EXPECT_STREQ(cmdlist[63], "63:64:65");
}

TEST(options, extended_disk_needs_a_group_file_and_batch_mode)
{
    parse({"-D", "-f"});
    EXPECT_EQ(extended_disk, 0);
    // -D comes before -g here and still takes effect, so the outcome cannot be settled at the
    // moment -D is read.
    parse({"-f", "-D", "-g", "groups"});
    EXPECT_EQ(extended_disk, 1);
    EXPECT_EQ(show_dgroup, 1);
    parse({"-D", "-g", "groups"});   // interactive: the group section waits for its key
    EXPECT_EQ(extended_disk, 0);
    EXPECT_EQ(show_dgroup, 0);
    EXPECT_EQ(dgroup_loaded, 1);
}

TEST(options, run_name_is_cut_to_fit)
{
    parse({"-r", std::string(300, 'r')});
    // One byte of the array is left for the terminator; sizeof gives the capacity because run_name
    // is an array, not a pointer.
    EXPECT_EQ(strlen(run_name), sizeof run_name - 1);
    EXPECT_EQ(run_name_set, 1);
}

TEST(options, program_name_from_argv0)
{
    // The name is what follows the last slash, except that a slash in first position with none
    // after it stays: "/kelp" is unchanged. A trailing slash gives an empty name.
    const struct {
        const char *argv0, *name;
    } cases[] = {{"kelp", "kelp"}, {"./bin/kelp", "kelp"}, {"/usr/bin/kelp", "kelp"},
                 {"/kelp", "/kelp"}, {"a/", ""}};
    for (const auto &c : cases) {
        set_progname(c.argv0);
        EXPECT_STREQ(progname, c.name) << c.argv0;
    }
    // The last row left the name empty, and later tests expect error texts starting with "ERROR
    // kelp:".
    set_progname("kelp");
}

TEST(options, event_variables_become_one_word_commands)
{
    // The command ends at the first blank or ampersand, and if nothing precedes that there is no
    // command. The limit is 256 characters; one more gives null and a message instead of a cut
    // name.
    const struct {
        std::string value;
        const char *cmd;   // nullptr: no command
    } cases[] = {
        {"snap.sh -v", "snap.sh"},
        {"snap.sh&", "snap.sh"},
        {"", nullptr},
        {" snap.sh", nullptr},
        {"&snap.sh", nullptr},
        {std::string(256, 'a'), nullptr},   // checked below: accepted
        {std::string(257, 'a'), nullptr},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        char *cmd = check_call_string(c.value.c_str(), "KELP_SNAP");
        std::string err = testing::internal::GetCapturedStderr();
        // The two long values are told apart by size before the cmd column is looked at, so their
        // nullptr there has no effect.
        if (c.value.size() == 256) {
            ASSERT_NE(cmd, nullptr);
            EXPECT_EQ(std::string(cmd), c.value);
            EXPECT_EQ(err, "");
        } else if (c.value.size() == 257) {
            EXPECT_EQ(cmd, nullptr);
            EXPECT_EQ(err, "ERROR kelp: ignoring KELP_SNAP - too long\n");
        } else if (c.cmd) {
            ASSERT_NE(cmd, nullptr) << c.value;
            EXPECT_STREQ(cmd, c.cmd);
        } else {
            EXPECT_EQ(cmd, nullptr) << c.value;
        }
        // The caller owns the returned string. Freeing null does nothing, so the rejected rows
        // need no branch.
        free(cmd);
    }
}

TEST(options, environment)
{
    settings_defaults();
    // A rejected value sets 1 and does not keep the old one: the "0" row follows "5" and still
    // ends at 1. The last value is too large for 64 bits and is refused like text.
    const struct {
        const char *one_in;
        int expect;
        bool message;
    } one_in[] = {{"5", 5, false}, {"0", 1, true}, {"abc", 1, true},
                  {"99999999999999999999", 1, true}};
    for (const auto &c : one_in) {
        setenv("KELP_ONE_IN", c.one_in, 1);
        testing::internal::CaptureStderr();
        read_environment();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kelp_one_in, c.expect) << c.one_in;
        EXPECT_EQ(err == "ERROR kelp: invalid KELP_ONE_IN shell variable\n", c.message)
            << c.one_in << err;
    }
    unsetenv("KELP_ONE_IN");

    const struct {
        const char *value;
        int type;
    } stamps[] = {{"7", 1}, {"1", 1}, {"0", 0}, {"x", 0}};
    for (const auto &c : stamps) {
        setenv("KELP_TIMESTAMP", c.value, 1);
        // Cleared for each row, so that a 1 from the row before cannot pass for the result of this
        // read.
        time_stamp_type = 0;
        read_environment();
        EXPECT_EQ(time_stamp_type, c.type) << c.value;
    }
    unsetenv("KELP_TIMESTAMP");

    // Gaps leave empty entries; the count reaches the highest set.
    settings_defaults();
    setenv("KELPCMD1", "ksh", 1);
    setenv("KELPCMD5", std::string(100, 'v').c_str(), 1);
    read_environment();
    unsetenv("KELPCMD1");
    unsetenv("KELPCMD5");
    // The number in the variable name is the index itself, so KELPCMD5 fills entry 5 and the count
    // is 5 + 1. Its 100 characters are cut to 63.
    EXPECT_EQ(cmdfound, 6);
    // Gaps below the highest are empty names, which match no process.
    for (int i : {0, 2, 3, 4})
        EXPECT_STREQ(cmdlist[i], "") << i;
    EXPECT_STREQ(cmdlist[1], "ksh");
    EXPECT_EQ(strlen(cmdlist[5]), 63u);
    // -C overwrites the entries it fills and counts only its own names.
    std::vector<std::string> words = {"kelp", "-C", "vi"};
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // Called directly because parse() would reset the settings first, and this step needs the
    // entries just read from the environment. "ksh" stays in entry 1, but beyond the count of 1.
    parse_options(3, argv.data());
    EXPECT_EQ(cmdfound, 1);
    EXPECT_STREQ(cmdlist[0], "vi");
    EXPECT_STREQ(cmdlist[1], "ksh");
}

TEST(record, snapshot_tag)
{
    // show_rrd selects the form: a T with the number padded to four digits, which grows wider from
    // 10000 on, or the plain epoch seconds. It is put back to 0 at the end because other tests
    // read tags too.
    show_rrd = 0;
    EXPECT_STREQ(timestamp(1, 0), "T0001");
    EXPECT_STREQ(timestamp(9999, 0), "T9999");
    EXPECT_STREQ(timestamp(10000, 0), "T10000");
    show_rrd = 1;
    EXPECT_STREQ(timestamp(3, 1262304000), "1262304000");
    show_rrd = 0;
}

TEST(record, file_names)
{
    settings_defaults();
    snprintf(hostname, sizeof hostname, "db1");
    // struct tm counts years from 1900 and months from 0, so 110 and 0 come out as "1001" in the
    // name, and 109 and 2 below as "0903".
    struct tm t = {};
    t.tm_year = 110;   // 1 January 2010, 00:00
    t.tm_mon = 0;
    t.tm_mday = 1;
    char name[1024];
    recording_filename(name, sizeof name, &t);
    EXPECT_STREQ(name, "db1_100101_0000.kelp");

    t = {};
    t.tm_year = 109;   // 14:05 on 9 March 2009
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 14;
    t.tm_min = 5;
    recording_filename(name, sizeof name, &t);
    EXPECT_STREQ(name, "db1_090309_1405.kelp");
    // The next free names of a minute already recorded.
    recording_filename(name, sizeof name, &t, 2);
    EXPECT_STREQ(name, "db1_090309_1405_2.kelp");
    recording_filename(name, sizeof name, &t, 10);
    EXPECT_STREQ(name, "db1_090309_1405_10.kelp");
    snprintf(hostname, sizeof hostname, "a/b");   // never another directory
    recording_filename(name, sizeof name, &t);
    EXPECT_STREQ(name, "a_b_090309_1405.kelp");
    snprintf(hostname, sizeof hostname, "db1");

    user_filename_set = 1;
    snprintf(user_filename, sizeof user_filename, "my.file");
    recording_filename(name, sizeof name, &t);
    EXPECT_STREQ(name, "my.file");
    varperftmp = 1;   // -z wins over -F
    recording_filename(name, sizeof name, &t);
    EXPECT_STREQ(name, "/var/perf/tmp/db1_09.kelp");
    // Clears the user file name and the -z flag, which would otherwise decide the name in later
    // calls.
    settings_defaults();
}

TEST(events, argument_forms)
{
    // The expected text is a local time, so the zone is fixed; tzset makes the C library take up
    // the change, here and after the variable is removed.
    setenv("TZ", "UTC", 1);
    tzset();
    char arg[64];
    // 14:05:09 on 9 March 2009, UTC.
    event_argument(arg, sizeof arg, 1, 7, 1236607509);
    EXPECT_STREQ(arg, "14:05:09,09,03,2009");
    event_argument(arg, sizeof arg, 0, 7, 1236607509);
    EXPECT_STREQ(arg, "T0007");
    unsetenv("TZ");
    tzset();
}

TEST(options, host_name_stops_at_the_first_dot)
{
    // The shortened name also goes into run_name. A name without a dot is cut to the size of the
    // array.
    set_hostname("db1.example.com");
    EXPECT_STREQ(hostname, "db1");
    EXPECT_STREQ(run_name, "db1");
    set_hostname(std::string(300, 'h').c_str());
    EXPECT_EQ(strlen(hostname), sizeof hostname - 1);
}

} // namespace
