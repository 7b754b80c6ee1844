// kelp-report --follow on recordings written a piece at a time, as kelp writes
// them: what is published after each snapshot, damage, files cut back or
// replaced, a directory of recordings, and readers that never see half a file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

#include "report/report_util.h"

namespace {

using namespace std::chrono_literals;

// A kelp-report --follow running in the background. The constructor returns right after the fork,
// so nothing may be assumed published yet and tests poll for it. While pid is above 0 the child
// has not been waited for; the destructor then kills it, which covers a test that leaves early
// through a failed ASSERT.
struct follower_proc {
    pid_t pid = -1;
    std::string err_path;
    follower_proc(const std::string &source, const std::string &textfile, const std::string &errp)
        : err_path(errp)
    {
        pid = fork();
        if (pid == 0) {
            // Standard error goes to a file so that a test can read messages while the follower is
            // still running.
            int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(e, 2);
            // Recordings carry local clock times; a fixed zone makes the epoch seconds expected
            // below the same on every machine.
            setenv("TZ", "UTC", 1);
            execl(KELP_REPORT_BINARY, "kelp-report", "--follow", source.c_str(), "--textfile",
                  textfile.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    // Signals the follower, waits for it and returns its exit status, or 128 plus the signal that
    // killed it. A follower that just died of SIGTERM would give 143, so the tests' expected 0
    // means it caught the signal and exited by itself. Clearing pid keeps the destructor from
    // signalling a process number that is no longer ours.
    int stop(int sig = SIGTERM)
    {
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    ~follower_proc()
    {
        if (pid > 0)
            stop(SIGKILL);
    }
};

// Opens and closes the file on each call: fclose flushes, so the text is there for the follower
// when this returns.
void append(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "a");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Polls pred every 20 ms until it holds or the limit passes. The last call after the loop catches
// a condition that came true during the final sleep.
template <class F> bool eventually(F pred, std::chrono::milliseconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

// The lines that open a recording, naming the columns that snapshot() fills. The default interval
// of 60 s is far beyond eventually()'s 10 s limit, so a test using it cannot pass through the rule
// that publishes a quiet file; tests of that rule pass 1.
std::string header(const char *host, int interval = 60)
{
    return std::string("AAA,host,") + host + "\nAAA,interval," + std::to_string(interval) +
           "\nCPU_ALL,CPU Total " + host +
           ",User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
           "DISKBUSY,Disk %Busy h,sda,sdb\n";
}

// One snapshot, stamped n minutes after 10:00: n = 1 is 10:01:00, or 1236592860 in UTC, and n = 61
// is 11:01:00. Idle is 98 less user, which with the fixed 2.0 of system time adds up to 100. The
// Busy field is left empty, and sdb stays at 1.0.
std::string snapshot(int n, double user, double busy = 5.0)
{
    char buf[256];
    snprintf(buf, sizeof buf,
             "ZZZZ,T%04d,%02d:%02d:00,09-MAR-2009\nCPU_ALL,T%04d,%.1f,2.0,0.0,%.1f,,4\n"
             "DISKBUSY,T%04d,%.1f,1.0\n",
             n, 10 + n / 60, n % 60, n, user, 98.0 - user, n, busy);
    return buf;
}

// A plain substring search. Callers end the text with a newline where the value matters, so that
// "} 10\n" does not match a value of 100.
bool has(const std::string &path, const std::string &what)
{
    return slurp(path).find(what) != std::string::npos;
}

TEST(follow, each_complete_snapshot_is_published_damage_counted_half_lines_kept_back)
{
    scratch d;
    std::string rec = d / "r.kelp", prom = d / "kelp.prom";
    spit(rec, header("db1") + snapshot(1, 10.0));
    follower_proc f(rec, prom, d / "err");
    // T0001 is complete once T0002 begins.
    append(rec, snapshot(2, 20.0));
    // The value 10 belongs to T0001; T0002's 20 must wait, since nothing has shown yet that T0002
    // is finished.
    ASSERT_TRUE(eventually([&] { return has(prom, "kelp_cpu_all_user_percent{host=\"db1\"} 10\n"); }))
        << slurp(prom);
    std::string text = slurp(prom);
    EXPECT_NE(text.find("# TYPE kelp_cpu_all_user_percent gauge\n"), std::string::npos);
    EXPECT_NE(text.find("kelp_diskbusy_percent{host=\"db1\",disk=\"sda\"} 5\n"), std::string::npos);
    EXPECT_NE(text.find("kelp_snapshot_timestamp_seconds{host=\"db1\"} 1236592860\n"),
              std::string::npos);
    EXPECT_NE(text.find("kelp_report_bad_lines_total{host=\"db1\"} 0\n"), std::string::npos);

    // A damaged line, and a line of T0002 still being written.
    append(rec, "CPU_ALL,T0002,oops,1,2,3,,4\nDISKBUSY,T0002,7");
    append(rec, snapshot(3, 30.0).substr(0, 0));
    // That something is not published cannot be polled for, so the follower gets time to do it
    // wrongly before the check.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(slurp(prom).find("disk=\"sda\"} 7"), std::string::npos) << "half a line published";
    // Finishes the half line: "7" and "7.5" join to 77.5, which replaces the 5.0 that T0002
    // already had for sda. The start of T0003 then completes T0002, stamped 10:02.
    append(rec, "7.5,1.0\n" + snapshot(3, 30.0));
    ASSERT_TRUE(eventually([&] { return has(prom, "kelp_snapshot_timestamp_seconds{host=\"db1\"} 1236592920\n"); }))
        << slurp(prom);
    text = slurp(prom);
    EXPECT_NE(text.find("kelp_diskbusy_percent{host=\"db1\",disk=\"sda\"} 77.5\n"), std::string::npos)
        << text;
    // The one bad line is the CPU_ALL line with "oops"; the disk line that arrived in two pieces
    // must not count as damage.
    EXPECT_NE(text.find("kelp_report_bad_lines_total{host=\"db1\"} 1\n"), std::string::npos) << text;
    // The snapshot time's own line also ends in this number, so the pattern asks for another
    // sample directly after it, as a stamped sample followed by its neighbour would show.
    EXPECT_EQ(text.find(" 1236592920\nkelp"), std::string::npos) << "no sample carries a timestamp";
    EXPECT_EQ(f.stop(SIGTERM), 0);
}

// There is no T0002 here to complete T0001, so the one-second interval running out is what must
// release it. The stop also checks that SIGINT, like SIGTERM, ends in status 0.
TEST(follow, a_quiet_file_publishes_its_last_snapshot_after_one_interval)
{
    scratch d;
    std::string rec = d / "r.kelp", prom = d / "kelp.prom";
    spit(rec, header("db1", 1) + snapshot(1, 42.0));
    follower_proc f(rec, prom, d / "err");
    EXPECT_TRUE(eventually([&] { return has(prom, "kelp_cpu_all_user_percent{host=\"db1\"} 42\n"); }));
    EXPECT_EQ(f.stop(SIGINT), 0);
}

TEST(follow, a_recording_cut_back_or_replaced_is_read_again_from_its_start)
{
    // The two ways a file can start over: false rewrites the same file in place, true puts a
    // different file under the same name.
    for (bool replace : {false, true}) {
        scratch d;
        std::string rec = d / "r.kelp", prom = d / "kelp.prom";
        // With three snapshots in the file T0003 is still open, so the value to wait for is
        // T0002's 11. Seeing it shows that the follower is well into the old contents before they
        // change.
        spit(rec, header("old") + snapshot(1, 10.0) + snapshot(2, 11.0) + snapshot(3, 12.0));
        follower_proc f(rec, prom, d / "err");
        ASSERT_TRUE(eventually([&] { return has(prom, "{host=\"old\"} 11\n"); })) << replace;
        // A new host name shows that the header was read again too, not just the data lines. T0002
        // is there to complete T0001, whose 50 is expected.
        std::string fresh = header("new") + snapshot(1, 50.0) + snapshot(2, 51.0);
        if (replace) {
            spit(d / "r.kelp.next", fresh);
            // A rename within one directory swaps the file in one step; the name never goes
            // missing in between.
            ASSERT_EQ(rename((d / "r.kelp.next").c_str(), rec.c_str()), 0);
        } else {
            spit(rec, fresh);   // truncated, then shorter than before
        }
        EXPECT_TRUE(eventually([&] {
            return has(prom, "kelp_cpu_all_user_percent{host=\"new\"} 50\n");
        })) << (replace ? "replaced: " : "cut back: ") << slurp(prom);
        EXPECT_EQ(f.stop(), 0);
    }
}

TEST(follow, a_directory_waits_for_a_recording_then_switches_to_the_newer_one)
{
    scratch d;
    std::string dir = d / "log", prom = d / "kelp.prom";
    mkdir(dir.c_str(), 0755);
    follower_proc f(dir, prom, d / "err");
    // Waiting for the message makes sure that the recording turns up after the follower has looked
    // and found nothing.
    EXPECT_TRUE(eventually([&] { return has(d / "err", "no *.kelp recording yet, waiting"); }));
    spit(dir + "/db1_090309_0000.kelp", header("day1") + snapshot(1, 10.0) + snapshot(2, 11.0));
    ASSERT_TRUE(eventually([&] { return has(prom, "{host=\"day1\"} 10\n"); })) << slurp(prom);
    std::this_thread::sleep_for(20ms);   // a later modification time
    // Newer than the day1 recording but without the .kelp ending, so it must not be taken for the
    // next one.
    spit(dir + "/notes.txt", "not a recording\n");
    spit(dir + "/db1_090310_0000.kelp", header("day2") + snapshot(1, 60.0) + snapshot(2, 61.0));
    EXPECT_TRUE(eventually([&] { return has(prom, "kelp_cpu_all_user_percent{host=\"day2\"} 60\n"); }))
        << slurp(prom);
    EXPECT_EQ(f.stop(), 0);
}

// The writer appends quickly while a second thread reads the textfile without pause. Each read
// that is not empty must have both the expected first and last lines, which a file caught halfway
// through being written would lack.
TEST(follow, a_reader_in_a_tight_loop_never_sees_a_partial_file)
{
    scratch d;
    std::string rec = d / "r.kelp", prom = d / "kelp.prom";
    spit(rec, header("db1"));
    follower_proc f(rec, prom, d / "err");
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, partial{0};
    std::string last_bad;
    // The bad line count is expected as the last line of the textfile, so finding it at the very
    // end shows that nothing was cut off. It stays 0 because the lines appended here are well
    // formed.
    const std::string tail = "\nkelp_report_bad_lines_total{host=\"db1\"} 0\n";
    std::thread reader([&] {
        while (!done) {
            std::string t = slurp(prom);
            if (t.empty())
                continue;   // not written yet
            reads++;
            // rfind with position 0 tests for a prefix. The size check comes before the
            // subtraction, which would wrap on a text shorter than the tail.
            if (t.rfind("# HELP ", 0) != 0 || t.size() < tail.size() ||
                t.compare(t.size() - tail.size(), tail.size(), tail) != 0)
                partial++, last_bad = t;
        }
    });
    for (int n = 1; n <= 400; n++) {
        // The remainder keeps user between 0 and 89, so that idle, 98 less user, stays positive.
        append(rec, snapshot(n, n % 90));
        // Short pauses, 20 in all, spread the writing out so that the follower can publish several
        // times along the way.
        if (n % 20 == 0)
            std::this_thread::sleep_for(5ms);
    }
    // Without enough reads the zero below would prove little.
    EXPECT_TRUE(eventually([&] { return reads > 200; }));
    done = true;
    // last_bad is a plain string that the reader thread writes, so it may be looked at only after
    // the join.
    reader.join();
    EXPECT_EQ(partial, 0) << "of " << reads << " reads, as " << last_bad.substr(last_bad.size() > 300 ? last_bad.size() - 300 : 0);
    EXPECT_EQ(f.stop(), 0);
}

// Each case must make the follower give up at once with status 2. run_prog waits for the program
// to end, so a source or target wrongly accepted would show as a test that hangs.
TEST(follow, bad_sources_and_targets)
{
    scratch d;
    spit(d / "r.kelp", header("db1") + snapshot(1, 1.0));
    // The targets fail in different ways: a directory that is missing, a regular file used as a
    // directory, /proc, where not even root can create a file, and a directory given as the file
    // itself.
    struct {
        std::string source, textfile, message;
    } cases[] = {
        {d / "missing.kelp", d / "kelp.prom", "missing.kelp: No such file or directory"},
        {d / "r.kelp", d / "no/dir/kelp.prom", "directory " + d.path + "/no/dir"},
        {d / "r.kelp", (d / "r.kelp") + "/kelp.prom", "not a directory"},
        {d / "r.kelp", "/proc/kelp.prom", "cannot write in directory /proc"},
        {d / "r.kelp", d.path, "is a directory; --textfile names the file to write"},
    };
    for (auto &c : cases) {
        prog_result r =
            run_prog(KELP_REPORT_BINARY, {"--follow", c.source, "--textfile", c.textfile});
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The value of a sample in the textfile, NAN when absent.
double sample(const std::string &text, const std::string &series)
{
    size_t at = text.find(series + " ");
    // The first hit counts only if it starts a line; a series name found inside another line is no
    // sample.
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n'))
        return NAN;
    // The value starts one past the space after the series, and atof stops at the end of the line.
    return atof(text.c_str() + at + series.size() + 1);
}

TEST(follow, two_recordings_growing_in_one_directory_one_switch_and_time_never_goes_back)
{
    // A run started earlier (older name) is joined by a newer one whose clock
    // is behind it; both keep growing. The follower takes the newer once and
    // stays with it; what it publishes never goes back in time.
    scratch d;
    std::string dir = d / "log", prom = d / "kelp.prom";
    mkdir(dir.c_str(), 0755);
    std::string a = dir + "/db1_090309_1000.kelp", b = dir + "/db1_090309_1005.kelp";
    // The older recording runs to 10:20 with a user share of 11, while the newer one will carry
    // 22. Both have the same host, so the share is what tells which file a published sample came
    // from.
    spit(a, header("db1", 60));
    for (int n = 1; n <= 20; n++)
        append(a, snapshot(n, 11.0));
    follower_proc f(dir, prom, d / "err");
    // The follower has to be on the older file before the newer one exists, or there would be no
    // switch to observe.
    ASSERT_TRUE(eventually([&] { return has(prom, "{host=\"db1\"} 11\n"); })) << slurp(prom);
    std::atomic<bool> done{false};
    std::vector<std::pair<double, double>> seen;   // timestamp, user share
    std::thread watcher([&] {
        while (!done) {
            std::string t = slurp(prom);
            double stamp = sample(t, "kelp_snapshot_timestamp_seconds{host=\"db1\"}");
            double user = sample(t, "kelp_cpu_all_user_percent{host=\"db1\"}");
            // A pair is kept only when it differs from the last one, so seen is the sequence of
            // published states as far as polling every 2 ms catches them. NAN means that the
            // textfile or the series is not there yet.
            if (!std::isnan(stamp) && (seen.empty() || seen.back() != std::make_pair(stamp, user)))
                seen.push_back({stamp, user});
            std::this_thread::sleep_for(2ms);
        }
    });
    spit(b, header("db1", 60));
    for (int n = 1; n <= 40; n++) {
        append(a, snapshot(20 + n, 11.0));   // 10:21 on
        append(b, snapshot(n, 22.0));        // 10:01 on: behind the other until its 21st
        std::this_thread::sleep_for(25ms);
    }
    // 10:39 is the newer file's T0039: 38 minutes after 10:01, or 1236592860 + 2280. Its T0040 is
    // the last one written and stays open.
    EXPECT_TRUE(eventually([&] {
        return has(prom, "kelp_snapshot_timestamp_seconds{host=\"db1\"} 1236595140\n"); // 10:39
    })) << slurp(prom);
    // The watcher must have stopped before seen is read here, since nothing else guards the
    // vector.
    done = true;
    watcher.join();
    int switches = 0;
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_GE(seen[i].first, seen[i - 1].first) << "published time went back at " << i;
        // The comparison adds 1 for each change of share; going from 11 to 22 and back would make
        // 2.
        switches += seen[i].second != seen[i - 1].second;
    }
    EXPECT_LE(switches, 1);
    EXPECT_EQ(seen.back().second, 22.0) << "the newer recording is followed";
    EXPECT_EQ(f.stop(), 0);
}

// With an interval of 1 s the quiet rule publishes a snapshot that is only half there. Its disk
// line then arrives, and the same snapshot must go out again, now complete.
TEST(follow, a_snapshot_paused_midway_is_published_again_once_its_rest_arrives)
{
    scratch d;
    std::string rec = d / "r.kelp", prom = d / "kelp.prom";
    std::string s2 = snapshot(2, 20.0, 42.0);
    // Cuts T0002 just before its disk line, so both pieces consist of whole lines and neither
    // counts as damage.
    size_t disk_line = s2.find("DISKBUSY");
    spit(rec, header("db1", 1) + snapshot(1, 10.0) + s2.substr(0, disk_line));
    follower_proc f(rec, prom, d / "err");
    // Quiet for an interval: T0002 goes out as far as it came.
    ASSERT_TRUE(eventually([&] { return has(prom, "kelp_cpu_all_user_percent{host=\"db1\"} 20\n"); }))
        << slurp(prom);
    EXPECT_EQ(slurp(prom).find("disk=\"sda\"} 42"), std::string::npos);
    // The 800 ms limit below is shorter than the recording's interval, so passing shows that the
    // late line itself led to the new publication and not another quiet interval.
    append(rec, s2.substr(disk_line));
    // The rest of T0002 is published without waiting for T0003.
    EXPECT_TRUE(eventually([&] { return has(prom, "kelp_diskbusy_percent{host=\"db1\",disk=\"sda\"} 42\n"); },
                           800ms))
        << slurp(prom);
    std::string text = slurp(prom);
    // Still T0002's time and user share: the second publication adds the disk to what was there
    // and loses nothing.
    EXPECT_NE(text.find("kelp_snapshot_timestamp_seconds{host=\"db1\"} 1236592920\n"), std::string::npos);
    EXPECT_NE(text.find("kelp_cpu_all_user_percent{host=\"db1\"} 20\n"), std::string::npos);
    EXPECT_EQ(f.stop(), 0);
}

TEST(follow, a_disk_that_appears_or_vanishes_keeps_its_own_label)
{
    scratch d;
    std::string rec = d / "r.kelp", prom = d / "kelp.prom";
    spit(rec, header("db1") + snapshot(1, 10.0));
    follower_proc f(rec, prom, d / "err");
    // The second DISKBUSY header adds sdc from T0002 on. In T0003 the field of sdb is empty, so
    // sdc's 9.0 sits behind a gap and would come out as sdb's if empty fields were dropped. The
    // bare ZZZZ line of T0004 is enough to complete T0003.
    append(rec, "ZZZZ,T0002,10:02:00,09-MAR-2009\nCPU_ALL,T0002,12.0,2.0,0.0,86.0,,4\n"
                "DISKBUSY,Disk %Busy h,sda,sdb,sdc\nDISKBUSY,T0002,5.0,6.0,0.0\n"
                "ZZZZ,T0003,10:03:00,09-MAR-2009\nCPU_ALL,T0003,13.0,2.0,0.0,85.0,,4\n"
                "DISKBUSY,T0003,7.0,,9.0\nZZZZ,T0004,10:04:00,09-MAR-2009\n");
    ASSERT_TRUE(eventually([&] { return has(prom, "kelp_snapshot_timestamp_seconds{host=\"db1\"} 1236592980\n"); }))
        << slurp(prom);
    std::string text = slurp(prom);
    EXPECT_NE(text.find("kelp_diskbusy_percent{host=\"db1\",disk=\"sda\"} 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("kelp_diskbusy_percent{host=\"db1\",disk=\"sdc\"} 9\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("disk=\"sdb\""), std::string::npos) << "a vanished disk has no sample\n" << text;
    // A header in the middle of a recording is normal and must not be counted as a bad line.
    EXPECT_NE(text.find("kelp_report_bad_lines_total{host=\"db1\"} 0\n"), std::string::npos) << text;
    EXPECT_EQ(f.stop(), 0);
}

}   // namespace
