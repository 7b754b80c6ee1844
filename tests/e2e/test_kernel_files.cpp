// Kernel files that are not what they should be, met by the real binary:
// a /proc/stat that reads empty for one interval, and one that is a FIFO or
// a device that never ends.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_util.h"

namespace {

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ','))
        out.push_back(f);
    return out;
}

std::string line_of(const std::string &text, const std::string &prefix)
{
    auto l = lines_starting(text, prefix);
    return l.empty() ? "" : l[0];
}

// /proc/stat after `step` intervals: every interval adds 300 user, 100 system
// and 600 idle ticks per CPU and 5000 context switches and 40 forks, on top
// of counters whose shares differ from the interval's.
std::string stat_at(int step)
{
    auto cpu = [&](const char *label, long scale) {
        return std::string(label) + " " + std::to_string(scale * (7000 + 300 * step)) + " 0 " +
               std::to_string(scale * (90000 + 100 * step)) + " " +
               std::to_string(scale * (20000 + 600 * step)) + " 0 0 0 0 0 0\n";
    };
    return cpu("cpu ", 2) + cpu("cpu0", 1) + cpu("cpu1", 1) + "intr 1000\nctxt " +
           std::to_string(800000 + 5000 * step) + "\nbtime 1700000000\nprocesses " +
           std::to_string(60000 + 40 * step) + "\nprocs_running 2\nprocs_blocked 0\n";
}

TEST(kernel_files, stat_read_empty_for_one_interval_repeats_and_rates_span_the_gap)
{
    scratch_dir dir;
    std::string stat = dir / "root/proc/stat";
    mkdir((dir / "root").c_str(), 0755);
    mkdir((dir / "root/proc").c_str(), 0755);
    put(stat, stat_at(0));
    std::string file = dir / "f.kelp";
    run_result r;
    // Reopened at every read, so each interval sees the file put last.
    std::thread kelp([&] {
        r = run_kelp({"-F", file, "-s", "1", "-c", "4"},
                     {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + dir / "root"}, dir.path);
    });
    // The header is out after the start-up sample; each snapshot appears whole.
    auto seen = [&](const char *prefix) {
        return wait_for([&] { return !lines_starting(read_file(file), prefix).empty(); });
    };
    bool in_step = seen("AAA,progname");
    put(stat, stat_at(1));
    in_step = in_step && seen("ZZZZ,T0001");
    put(stat, "");   // T0002 reads nothing
    in_step = in_step && seen("ZZZZ,T0002");
    put(stat, stat_at(3));   // two intervals of counting since the last good read
    in_step = in_step && seen("ZZZZ,T0003");
    put(stat, stat_at(4));
    kelp.join();
    ASSERT_TRUE(in_step) << read_file(file);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(file);

    // The empty read is an idle interval, not a jump to zero and back.
    EXPECT_EQ(line_of(text, "CPU_ALL,T0002"), "CPU_ALL,T0002,0.0,0.0,0.0,100.0,,2");
    for (const char *tag : {"T0003", "T0004"}) {
        std::string t = tag;
        EXPECT_EQ(line_of(text, "CPU_ALL," + t), "CPU_ALL," + t + ",30.0,10.0,0.0,60.0,,2");
        EXPECT_EQ(line_of(text, "CPU001," + t), "CPU001," + t + ",30.0,10.0,0.0,60.0");
    }
    auto procs = lines_starting(text, "PROC,T");
    ASSERT_EQ(procs.size(), 4u) << text;
    for (const auto &l : procs)
        for (int i : {4, 8})
            EXPECT_GE(atof(fields(l)[(size_t)i].c_str()), 0.0) << l;
    EXPECT_EQ(fields(procs[1])[4], "0.0") << procs[1];
    // Each interval is a little over a second: the true rates are just under
    // 5000 switches and 40 forks a second, after the gap as well.
    for (size_t i : {2u, 3u}) {
        double pswitch = atof(fields(procs[i])[4].c_str());
        double fork = atof(fields(procs[i])[8].c_str());
        EXPECT_GT(pswitch, 2500.0) << procs[i];
        EXPECT_LE(pswitch, 5000.0) << procs[i];
        EXPECT_GT(fork, 20.0) << procs[i];
        EXPECT_LE(fork, 40.0) << procs[i];
    }
}

TEST(kernel_files, stat_that_is_a_fifo_or_never_ends_is_unreadable)
{
    const struct {
        const char *name;
        bool fifo;   // else a link to /dev/zero
    } cases[] = {{"fifo", true}, {"dev_zero", false}};
    for (const auto &c : cases) {
        scratch_dir dir;
        mkdir((dir / "root").c_str(), 0755);
        mkdir((dir / "root/proc").c_str(), 0755);
        std::string stat = dir / "root/proc/stat";
        if (c.fifo)
            ASSERT_EQ(mkfifo(stat.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", stat.c_str()), 0);
        run_result r = run_kelp({"-F", "f.kelp", "-s", "1", "-c", "2"},
                                {"KELPDEBUG=1", "KELP_ROOT=" + dir / "root"}, dir.path, 30);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::string text = read_file(dir / "f.kelp");
        EXPECT_EQ(lines_starting(text, "ZZZZ").size(), 2u) << c.name << text;
        EXPECT_EQ(lines_starting(text, "CPU_ALL,T").size(), 2u) << c.name << text;
        EXPECT_EQ(lines_starting(text, "PROC,T").size(), 2u) << c.name << text;
    }
}

} // namespace
