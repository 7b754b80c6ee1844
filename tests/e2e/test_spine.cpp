// The real binary on the basic fixture tree: usage texts, exit statuses,
// the recording file's framing, background running and event commands.
#include <gtest/gtest.h>

#include <regex>

#include "e2e_util.h"

namespace {

// Runs the kelp binary through run_kelp, mostly in a scratch directory and on the fixture tree,
// and checks its exit status, its two output streams and the recording it leaves. With KELPDEBUG=1
// kelp stays in the foreground, so a test can read the recording as soon as run_kelp returns.
// Without it the recording goes on in the background, and the tests poll the file with wait_for,
// signal the printed pid and wait until dead() holds. Event commands are small shell scripts whose
// log files show which snapshot tags they were given.
const std::string fixtures = KELP_FIXTURES;
const std::string basic_root = "KELP_ROOT=" + fixtures + "/basic";

// A script that appends "<argc>:<args>" to `log` and then sleeps `pause` seconds.
std::string event_script(const scratch_dir &dir, const std::string &name, const std::string &log,
                         const char *pause = "0")
{
    std::string path = dir / name;
    FILE *f = fopen(path.c_str(), "w");
    // "$#" is logged beside the arguments so that a surplus or missing argument shows up as a
    // wrong count. The line is written before the pause, so it is there even if the script is
    // killed while sleeping. exec turns the shell itself into the sleep, so killing the started
    // pid leaves no separate sleep behind.
    fprintf(f, "#!/bin/sh\necho \"$#:$*\" >> '%s'\nexec sleep %s\n", log.c_str(), pause);
    fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

// Returns the field numbered n, counting from 0, or "" when the line has fewer commas than n. For
// "AAA,user,tester" and n = 1 the comma at 3 moves start to 4, the next comma is at 8, and the 4
// characters between them are "user".
std::string field(const std::string &line, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        start = line.find(',', start);
        if (start == std::string::npos)
            return "";
        start++;
    }
    // For the last field find gives npos; npos - start is still larger than the rest of the line,
    // and substr stops at the end.
    return line.substr(start, line.find(',', start) - start);
}

// Counts a zombie as dead: a process that has ended but was not reaped by its parent keeps its
// /proc entry, and a test waiting for that entry to vanish could wait in vain.
bool dead(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return true;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // state letter is found from the last ')'. In "812 (kelp) Z 1" that is index 9 and the state
    // is at 11.
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// Starts a background recording with -p and returns its pid.
pid_t start_background(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       const std::string &cwd)
{
    std::vector<std::string> all = args;
    all.push_back("-p");
    run_result r = run_kelp(all, env, cwd, 20);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed start is only
    // recorded here and it is up to the caller to stop on the pid.
    EXPECT_EQ(r.status, 0) << r.err;
    // atoi gives 0 when the output does not begin with a number.
    pid_t pid = (pid_t)atoi(r.out.c_str());
    // Callers check for > 1: signalling 0 would hit the test's own process group.
    return pid;
}

TEST(usage, texts_and_exit_statuses)
{
    const std::string hint = read_file(fixtures + "/usage/hint.txt");
    const std::string help = read_file(fixtures + "/usage/help.txt");
    // An empty expected text would let the -? case pass with a program that prints nothing.
    ASSERT_FALSE(hint.empty());
    // out is compared byte for byte, and err_regex has to match all of standard error, so "" there
    // means that nothing was written. An exit status keeps only its low 8 bits: 993 is 3 * 256 +
    // 225, so the failed directory change is seen as 225.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        const char *err_regex;
    } cases[] = {
        {{"-?"}, 0, hint, ""},
        {{"-h"}, 0, help, ""},
        {{"-V"}, 0, "kelp verion 14a\n", ""},
        {{"-m", "/nonexistent/kelp"}, 993 & 0xff, "Directory attempted was:/nonexistent/kelp\n",
         "changing directory failed: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        std::string what = testing::PrintToString(c.args);
        run_result r = run_kelp(c.args, {basic_root});
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err_regex))) << what << ": " << r.err;
    }
    // Started through a relative path, the usage names the program alone.
    run_result r = run_kelp({"-?"}, {}, "", 10, "./bin/kelp");
    EXPECT_NE(r.out.find("Hint: kelp [-h]"), std::string::npos) << r.out;
}

// Texts from outside go into the AAA block and the header lines as one field
// each: no comma, line feed or spreadsheet formula can come in with them.
TEST(recording, run_name_user_and_command_line_stay_one_field)
{
    scratch_dir dir;
    // The run name starts with a formula sign and holds a comma and a line feed, and USER starts
    // with '@'. Each of these is expected back as '_', while the parentheses stay.
    run_result r = run_kelp({"-F", "f.kelp", "-s", "1", "-c", "1", "-r", "=HYPERLINK(1),x\ny"},
                            {basic_root, "KELPDEBUG=1", "USER=@me,you"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "f.kelp");
    auto lines = split_lines(text);
    auto has = [&](const std::string &l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("AAA,runname,_HYPERLINK(1)_x_y")) << text;
    EXPECT_TRUE(has("AAA,user,_me_you")) << text;
    auto command = lines_starting(text, "AAA,command,");
    ASSERT_EQ(command.size(), 1u);
    // The two commas are the ones after "AAA" and after "command". The one inside the -r argument
    // would be a third if it came through.
    EXPECT_EQ(std::count(command[0].begin(), command[0].end(), ','), 2) << command[0];
    auto mem = lines_starting(text, "MEM,Memory MB ");
    ASSERT_EQ(mem.size(), 1u);
    // memtotal has to follow the title directly: a comma left in the run name would push each
    // later column one place to the right.
    EXPECT_EQ(mem[0].rfind("MEM,Memory MB _HYPERLINK(1)_x_y,memtotal,", 0), 0u) << mem[0];
}

TEST(recording, header_block_and_snapshot_framing)
{
    scratch_dir dir;
    run_result r = run_kelp({"-F", "f.kelp", "-s", "1", "-c", "2"},
                            {basic_root, "KELPDEBUG=1", "USER=tester"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = split_lines(read_file(dir / "f.kelp"));
    ASSERT_FALSE(lines.empty());

    const std::vector<std::string> aaa_order = {
        "progname", "command", "version", "disks_per_line", "max_disks", "disks", "host",
        "user", "OS", "runname", "time", "date", "interval", "snapshots", "cpus",
        "CPU ID length", "proc_stat_variables", "note0", "note1", "note2"};
    std::vector<std::string> aaa;
    for (auto &l : lines)
        if (l.rfind("AAA,", 0) == 0)
            aaa.push_back(field(l, 1));
    EXPECT_EQ(aaa, aaa_order);
    // The comparison above proves the order of the AAA lines but not their place; here the first
    // 20 lines of the file must be those 20.
    for (size_t i = 0; i < aaa_order.size(); i++)
        EXPECT_EQ(field(lines[i], 0), "AAA") << "the block opens the file";

    auto has = [&](const std::string &l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("AAA,progname,kelp"));
    EXPECT_TRUE(has("AAA,version,14a"));
    EXPECT_TRUE(has("AAA,user,tester"));
    EXPECT_TRUE(has("AAA,interval,1"));
    EXPECT_TRUE(has("AAA,snapshots,2"));
    EXPECT_TRUE(has("AAA,CPU ID length,3"));
    // 10 and 11 are the positions of "time" and "date" in aaa_order, counted from 0.
    EXPECT_TRUE(std::regex_match(lines[10], std::regex(R"(AAA,time,\d\d:\d\d\.\d\d)")));
    EXPECT_TRUE(std::regex_match(lines[11], std::regex(R"(AAA,date,\d\d-[A-Z]{3}-\d{4})")));

    // Each snapshot's ZZZZ line comes before every line carrying its tag.
    std::vector<std::string> zzzz;
    // zzzz.back() is the snapshot now open. A T0002 line met before ZZZZ,T0002 is compared with
    // T0001 and fails, and so does a tagged line before the first ZZZZ. Lines whose second field
    // is not a tag, such as the header's, are passed over.
    for (auto &l : lines) {
        std::string tag = field(l, 1);
        if (l.rfind("ZZZZ,", 0) == 0) {
            zzzz.push_back(tag);
            EXPECT_TRUE(std::regex_match(
                l, std::regex(R"(ZZZZ,T000\d,\d\d:\d\d:\d\d,\d\d-[A-Z]{3}-\d{4})")))
                << l;
        } else if (std::regex_match(tag, std::regex("T\\d{4,}"))) {
            EXPECT_TRUE(!zzzz.empty() && zzzz.back() == tag) << l;
        }
    }
    EXPECT_EQ(zzzz, (std::vector<std::string>{"T0001", "T0002"}));
}

TEST(recording, rrd_mode_has_no_header_block_or_time_lines)
{
    scratch_dir dir;
    run_result r = run_kelp({"-R", "-F", "r.kelp", "-s", "1", "-c", "2"},
                            {basic_root, "KELPDEBUG=1"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "r.kelp");
    EXPECT_TRUE(lines_starting(text, "AAA").empty()) << text;
    EXPECT_TRUE(lines_starting(text, "ZZZZ").empty()) << text;
}

TEST(recording, file_that_cannot_be_opened)
{
    run_result r = run_kelp({"-F", "/nonexistent/dir/f.kelp", "-s", "1", "-c", "1"},
                            {basic_root, "KELPDEBUG=1"});
    // A file that cannot be opened ends kelp with 42; the name goes to standard output and the
    // system's reason to standard error.
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.out, "kelp: output filename=/nonexistent/dir/f.kelp\n");
    EXPECT_EQ(r.err, "kelp: failed to open output file: No such file or directory\n");

    // A name is never cut: one that does not fit is refused.
    r = run_kelp({"-F", std::string(600, 'f'), "-c", "1"}, {basic_root, "KELPDEBUG=1"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err;
    EXPECT_EQ(access(std::string(511, 'f').c_str(), F_OK), -1);

    // -z names its file by day of month below /var/perf/tmp.
    if (access("/var/perf/tmp", F_OK) != 0) {
        // Tried only where the directory is missing: the open then fails and prints the name, and
        // no recording is left in a system directory.
        r = run_kelp({"-z", "-c", "1"}, {basic_root, "KELPDEBUG=1"});
        EXPECT_EQ(r.status, 42);
        EXPECT_TRUE(std::regex_match(
            r.out, std::regex(R"(kelp: output filename=/var/perf/tmp/[^/.]+_\d\d\.kelp\n)")))
            << r.out;
    }
}

TEST(recording, options_seen_in_the_header)
{
    // The first two cases show that -s counts the same before and after -F. -x covers a day (900 *
    // 96 = 86400 seconds) and -X an hour (30 * 120 = 3600). A -d below 256 is raised to 256 with a
    // message, and -l is taken from 3 to 250, while 2 and 251 both end up as 100.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;   // expected among the AAA lines
        std::string out;                  // expected standard output before the pid
    } cases[] = {
        {{"-s", "10", "-F", "f"}, {"AAA,interval,10", "AAA,snapshots,288"}, ""},
        {{"-F", "f", "-s", "10"}, {"AAA,interval,10", "AAA,snapshots,288"}, ""},
        {{"-x", "-F", "f"}, {"AAA,interval,900", "AAA,snapshots,96"}, ""},
        {{"-X", "-F", "f"}, {"AAA,interval,30", "AAA,snapshots,120"}, ""},
        {{"-F", "f", "-d", "100"},
         {"AAA,max_disks,256,set by -d option"},
         "kelp: ignoring -d 100 option as the minimum is 256\n"},
        {{"-F", "f", "-d", "1000"}, {"AAA,max_disks,1000,set by -d option"}, ""},
        {{"-F", "f", "-l", "2"}, {"AAA,disks_per_line,100"}, ""},
        {{"-F", "f", "-l", "3"}, {"AAA,disks_per_line,3"}, ""},
        {{"-F", "f", "-l", "250"}, {"AAA,disks_per_line,250"}, ""},
        {{"-F", "f", "-l", "251"}, {"AAA,disks_per_line,100"}, ""},
        {{"-F", "f", "-r", "night,run"}, {"AAA,runname,night_run"}, ""},
    };
    for (const auto &c : cases) {
        std::string what = testing::PrintToString(c.args);
        scratch_dir dir;
        std::vector<std::string> args = c.args;
        args.push_back("-p");
        run_result r = run_kelp(args, {basic_root}, dir.path, 20);
        ASSERT_EQ(r.status, 0) << what << r.err;
        // Messages of the option parsing come first, the pid last.
        ASSERT_TRUE(!r.out.empty() && r.out.back() == '\n') << what;
        // Starts before the final line feed to find the one that ends the previous line. For
        // "m\n47\n" the search from index 3 finds 1, so nl becomes 2, the pid is 47 and the
        // messages are "m\n". With the pid alone nothing is found and nl is 0.
        size_t nl = r.out.rfind('\n', r.out.size() - 2);
        nl = nl == std::string::npos ? 0 : nl + 1;
        pid_t pid = (pid_t)atoi(r.out.c_str() + nl);
        ASSERT_GT(pid, 1) << what << r.out;
        EXPECT_EQ(r.out.substr(0, nl), c.out) << what;
        // The header block comes before the first ZZZZ line, so once that line is there the AAA
        // lines can be read. The result is checked only after the kill, so that a failed wait does
        // not leave a recording with a long interval running.
        bool started = wait_for([&] { return !lines_starting(read_file(dir / "f"), "ZZZZ").empty(); });
        kill(pid, SIGUSR2);
        EXPECT_TRUE(started) << what;
        std::string text = read_file(dir / "f");
        auto aaa = lines_starting(text, "AAA,");
        for (const auto &l : c.lines)
            EXPECT_NE(std::find(aaa.begin(), aaa.end(), l), aaa.end()) << what << " " << l;
        EXPECT_TRUE(wait_for([&] { return dead(pid); })) << what;
    }
}

TEST(recording, count_zero_takes_one_snapshot)
{
    scratch_dir dir;
    run_result r = run_kelp({"-F", "f", "-s", "1", "-c", "0"}, {basic_root, "KELPDEBUG=1"},
                            dir.path);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(lines_starting(read_file(dir / "f"), "ZZZZ").size(), 1u);
}

TEST(background, returns_at_once_and_stops_on_usr2_with_the_end_command)
{
    scratch_dir dir;
    std::string end_log = dir / "end.log";
    std::string end = event_script(dir, "end.sh", end_log);
    pid_t pid = start_background({"-F", "f", "-s", "1", "-c", "100"},
                                 {basic_root, "KELP_END=" + end}, dir.path);
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(process_alive(pid)) << "the recording goes on in the background";
    // With two snapshots in the file before the signal, zzzz below cannot be empty and back() is
    // valid.
    ASSERT_TRUE(wait_for([&] { return lines_starting(read_file(dir / "f"), "ZZZZ,T0002").size(); }));
    kill(pid, SIGUSR2);
    ASSERT_TRUE(wait_for([&] { return !read_file(end_log).empty(); }));
    // The file is read again only once the process is gone, so the last ZZZZ line found is the
    // final one.
    EXPECT_TRUE(wait_for([&] { return dead(pid); }));
    auto zzzz = lines_starting(read_file(dir / "f"), "ZZZZ");
    // Fewer than the 100 requested shows that the signal ended the run, not the count.
    ASSERT_LT(zzzz.size(), 100u);
    // The end command gets the last snapshot's tag, and nothing else.
    EXPECT_EQ(read_file(end_log), "1:" + field(zzzz.back(), 1) + "\n");
    // Stopping by signal must not leave an ERROR line, as an interrupted sleep otherwise does.
    EXPECT_TRUE(lines_starting(read_file(dir / "f"), "ERROR").empty());
}

TEST(background, sigint_ends_at_once_without_the_end_command)
{
    scratch_dir dir;
    std::string end_log = dir / "end.log";
    std::string end = event_script(dir, "end.sh", end_log);
    // With 30 seconds between snapshots the signal arrives during the first interval, so a kelp
    // that only stopped at the next snapshot would miss the short wait below.
    pid_t pid = start_background({"-F", "f", "-s", "30", "-c", "100"},
                                 {basic_root, "KELP_END=" + end}, dir.path);
    ASSERT_GT(pid, 1);
    ASSERT_TRUE(wait_for([&] { return lines_starting(read_file(dir / "f"), "ZZZZ").size(); }));
    kill(pid, SIGINT);
    EXPECT_TRUE(wait_for([&] { return dead(pid); }, 5));
    // That a command did not run can only be seen after giving a late one time to write its log.
    sleep(1);
    EXPECT_EQ(access(end_log.c_str(), F_OK), -1);
}

TEST(background, debug_stays_in_the_foreground_and_prints_no_pid)
{
    scratch_dir dir;
    // -p asks for the pid, but KELPDEBUG=1 takes precedence: there is no background process to
    // name.
    run_result r = run_kelp({"-F", "f", "-s", "1", "-c", "1", "-p"},
                            {basic_root, "KELPDEBUG=1"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // In the foreground the file is complete when kelp returns.
    EXPECT_EQ(lines_starting(read_file(dir / "f"), "ZZZZ").size(), 1u);
}

TEST(events, snapshot_command_every_second_snapshot_with_one_argument)
{
    scratch_dir dir;
    std::string log = dir / "snap.log";
    std::string start_log = dir / "start.log";
    std::string snap = event_script(dir, "snap.sh", log);
    std::string start = event_script(dir, "start.sh", start_log);
    // One in 2 out of 5 snapshots means the second and the fourth. The "-v" in KELP_SNAP must not
    // reach the script, which would then log "2:-v T0002" instead of "1:T0002".
    run_result r = run_kelp({"-F", "f", "-s", "1", "-c", "5"},
                            {basic_root, "KELPDEBUG=1", "KELP_ONE_IN=2",
                             "KELP_SNAP=" + snap + " -v", "KELP_START=" + start},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // A command runs as a process of its own and may write its line after kelp has gone on.
    EXPECT_TRUE(wait_for([&] { return split_lines(read_file(log)).size() >= 2; }, 5));
    EXPECT_EQ(read_file(log), "1:T0002\n1:T0004\n");
    EXPECT_EQ(read_file(start_log), "1:T0001\n");
}

TEST(events, interrupted_sleep_is_logged_and_resumed)
{
    scratch_dir dir;
    std::string log = dir / "snap.log";
    // Ends during the interval's sleep, so its SIGCHLD interrupts it.
    std::string snap = event_script(dir, "snap.sh", log, "0.3");
    run_result r = run_kelp({"-F", "f", "-s", "2", "-c", "2"},
                            {basic_root, "KELPDEBUG=1", "KELP_SNAP=" + snap}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "f");
    auto errors = lines_starting(text, "ERROR");
    ASSERT_EQ(errors.size(), 1u) << text;   // none on the last snapshot
    // errno 4 is EINTR. The script ends after about 0.3 of the 2 seconds, and the 1.7 left are
    // reported by sleep in whole seconds, hence 1 or 2.
    EXPECT_TRUE(std::regex_match(
        errors[0], std::regex(R"(ERROR,T0001,sleep got interrupted:ret was [12], errno was 4)")))
        << errors[0];
}

TEST(events, interrupted_last_wait_of_a_zero_count_is_logged)
{
    // Such a count takes one snapshot, which is not numbered maxloops.
    scratch_dir dir;
    std::string snap = event_script(dir, "snap.sh", dir / "snap.log", "0.3");
    run_result r = run_kelp({"-F", "f", "-s", "2", "-c", "0"},
                            {basic_root, "KELPDEBUG=1", "KELP_SNAP=" + snap}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "f");
    EXPECT_EQ(lines_starting(text, "ZZZZ").size(), 1u) << text;
    // In the test with a count of 2 the last snapshot logs nothing. Here the only snapshot has
    // number 1 while the count is 0, so its interrupted wait does show up.
    auto errors = lines_starting(text, "ERROR,T0001,sleep got interrupted:");
    EXPECT_EQ(errors.size(), 1u) << text;
}

TEST(events, commands_get_only_the_standard_streams)
{
    scratch_dir dir;
    std::string log = dir / "fds.log";
    std::string script = dir / "start.sh";
    FILE *f = fopen(script.c_str(), "w");
    // $$ is the pid of the script's own shell, so the test looks at the descriptors the command
    // really inherited.
    fprintf(f, "#!/bin/sh\nif [ -e /proc/$$/fd/7 ]; then echo open; else echo closed; fi >> '%s'\n",
            log.c_str());
    fclose(f);
    chmod(script.c_str(), 0755);
    // A descriptor the caller's shell left open reaches kelp, not its commands.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A descriptor made by dup2 is not closed on exec, so 7 is passed on to the program started
    // next.
    ASSERT_EQ(dup2(fd, 7), 7);
    run_result r = run_kelp({"-F", "f", "-s", "1", "-c", "1"},
                            {basic_root, "KELPDEBUG=1", "KELP_START=" + script}, dir.path);
    close(7);
    // open may itself have returned 7, which is then already closed.
    if (fd != 7)
        close(fd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(wait_for([&] { return !read_file(log).empty(); }, 5));
    EXPECT_EQ(read_file(log), "closed\n");
}

TEST(events, snapshot_command_outliving_the_interval_is_killed)
{
    scratch_dir dir;
    std::string log = dir / "snap.log";
    std::string snap = event_script(dir, "snap.sh", log, "3");
    // Each script sleeps 3 seconds against an interval of 1, so the one from T0001 still runs at
    // T0002 and that one at T0003. This gives one ERROR line for each of these two tags and none
    // for T0001.
    run_result r = run_kelp({"-F", "f", "-s", "1", "-c", "3"},
                            {basic_root, "KELPDEBUG=1", "KELP_SNAP=" + snap}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "f");
    for (const char *tag : {"T0002", "T0003"}) {
        std::string expect = std::string("ERROR,") + tag + ", Starting snap command \"" + snap +
                             "\" failed as previous child still running - killing it now";
        auto errs = lines_starting(text, expect);
        EXPECT_EQ(errs.size(), 1u) << text;
    }
    // Killing a script loses no line, as it logs its tag before it sleeps.
    EXPECT_EQ(read_file(log), "1:T0001\n1:T0002\n1:T0003\n");
}

TEST(background, short_recording_finishes_by_itself)
{
    scratch_dir dir;
    // Neither -p nor KELPDEBUG is given, so kelp goes to the background and prints nothing;
    // without a pid the test can only follow the file.
    run_result r = run_kelp({"-F", "x.kelp", "-s", "1", "-c", "3"}, {basic_root}, dir.path, 10);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string file = dir / "x.kelp";
    EXPECT_TRUE(wait_for([&] { return lines_starting(read_file(file), "ZZZZ").size() == 3; }));
    // 20 is the number of names in aaa_order, so the background run writes as many header lines as
    // the foreground one.
    EXPECT_EQ(lines_starting(read_file(file), "AAA").size(), 20u);
}

} // namespace
