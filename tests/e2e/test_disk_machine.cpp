// Recordings of this machine's own disks while the test adds a loop device
// of its own: the device appears during the run and is removed again, and
// its service times and queue length agree with the system's own tool for
// the same interval. Root, loop devices and (for the second) iostat are
// needed; the tests skip with the reason otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>

#include "e2e/e2e_util.h"

namespace {

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t comma = line.find(',', at);
        out.push_back(line.substr(at, comma - at));
        if (comma == std::string::npos)
            return out;
        at = comma + 1;
    }
}

bool listed(const std::string &name)
{
    for (const auto &l : split_lines(read_file("/proc/diskstats"))) {
        char dev[64];
        if (sscanf(l.c_str(), "%*d %*d %63s", dev) == 1 && name == dev)
            return true;
    }
    return false;
}

int run(const std::string &cmd)
{
    return system(cmd.c_str());
}

// A loop device made for the test (a new number, so its counters start at
// zero), over a file of its own; removed at the end.
struct own_loop {
    std::string why_not;   // empty when the device is there
    std::string name, dev, backing;
    int number = -1;
    int control = -1;

    explicit own_loop(const scratch_dir &dir)
    {
        if (geteuid() != 0) {
            why_not = "needs root to attach a loop device";
            return;
        }
        if (run("command -v losetup >/dev/null 2>&1") != 0) {
            why_not = "no losetup on this machine";
            return;
        }
        control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            why_not = "no loop device support (/dev/loop-control)";
            return;
        }
        for (int n = 200; n < 400 && number < 0; n++)
            if (!listed("loop" + std::to_string(n)) && ioctl(control, LOOP_CTL_ADD, n) == n)
                number = n;
        if (number < 0) {
            why_not = "no free loop device number";
            return;
        }
        name = "loop" + std::to_string(number);
        dev = "/dev/" + name;
        backing = dir / "backing.img";
        if (run("truncate -s 64M '" + backing + "'") != 0 || !wait_for([&] {
                return access(dev.c_str(), F_OK) == 0;
            }, 5)) {
            why_not = "the loop device node did not appear";
        }
    }
    // Direct I/O to the backing file too, so the requests take the time of
    // the disk below rather than of a copy in memory.
    bool attach()
    {
        return run("losetup --direct-io=on '" + dev + "' '" + backing + "' 2>/dev/null") == 0 ||
               run("losetup '" + dev + "' '" + backing + "'") == 0;
    }
    void detach() { run("losetup -d '" + dev + "' 2>/dev/null"); }
    ~own_loop()
    {
        if (number >= 0) {
            detach();
            // The kernel may still hold it for a moment after the detach.
            wait_for([&] { return ioctl(control, LOOP_CTL_REMOVE, number) == 0 || errno == ENODEV; },
                     5);
        }
        if (control >= 0)
            close(control);
    }
    // O_DIRECT transfers of `kb` KB in 64 KB requests from `streams` threads
    // at once, so requests queue.
    bool direct_io(int kb, bool reads, int streams = 1)
    {
        if (streams > 1) {
            std::vector<std::thread> all;
            std::vector<int> ok((size_t)streams, 0);
            for (int s = 0; s < streams; s++)
                all.emplace_back([&, s] { ok[(size_t)s] = one_stream(kb / streams, reads, s * (kb / streams)); });
            for (auto &t : all)
                t.join();
            return std::all_of(ok.begin(), ok.end(), [](int v) { return v != 0; });
        }
        return one_stream(kb, reads, 0);
    }
    bool one_stream(int kb, bool reads, int from_kb)
    {
        int fd = open(dev.c_str(), (reads ? O_RDONLY : O_WRONLY) | O_DIRECT | O_CLOEXEC);
        if (fd < 0)
            return false;
        void *buf = nullptr;
        if (posix_memalign(&buf, 4096, 65536) != 0) {
            close(fd);
            return false;
        }
        memset(buf, 'k', 65536);
        bool ok = true;
        for (int done = 0; ok && done < kb; done += 64) {
            off_t at = (off_t)(from_kb + done) * 1024;
            ssize_t n = reads ? pread(fd, buf, 65536, at) : pwrite(fd, buf, 65536, at);
            ok = n == 65536;
        }
        free(buf);
        close(fd);
        return ok;
    }
};

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(disk_machine, loop_device_added_and_removed_while_recording)
{
    scratch_dir dir;
    own_loop loop(dir);
    if (!loop.why_not.empty())
        GTEST_SKIP() << loop.why_not;
    std::string out = dir / "run.kelp";
    run_result r;
    std::thread kelp([&] {
        r = run_kelp({"-F", out, "-s", "1", "-c", "8"}, {"KELPDEBUG=1", "-KELP_ROOT"}, dir.path);
    });
    // Nothing of ours allocates while the run's thread forks kelp.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto snapshots = [&] { return count_of(read_file(out), "\nDISKWRITE,T"); };
    ASSERT_TRUE(wait_for([&] { return snapshots() >= 2; }));
    // One request lists the device; the 8 MB follow once kelp has seen it.
    ASSERT_TRUE(loop.attach());
    ASSERT_TRUE(loop.direct_io(64, false));
    size_t seen = snapshots();
    ASSERT_TRUE(wait_for([&] { return snapshots() >= seen + 1; }));
    ASSERT_TRUE(loop.direct_io(8192, false));
    ASSERT_TRUE(wait_for([&] { return snapshots() >= seen + 3; }));
    loop.detach();
    ioctl(loop.control, LOOP_CTL_REMOVE, loop.number);
    kelp.join();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(out);

    // The device's column comes after the disks of the start; each header
    // line of DISKWRITE is a prefix of the later ones and no data line is
    // longer than the header before it.
    std::vector<std::string> header;
    int column = -1;
    double written = 0.0;
    bool first = true, gone = false;
    for (const auto &l : split_lines(text)) {
        if (l.rfind("DISKWRITE,", 0) != 0)
            continue;
        auto f = fields(l);
        if (f[1][0] != 'T') {
            if (!header.empty()) {
                ASSERT_GE(f.size(), header.size());
                EXPECT_TRUE(std::equal(header.begin(), header.end(), f.begin())) << l;
            }
            header = f;
            for (size_t i = 2; i < f.size(); i++)
                if (f[i] == loop.name)
                    column = (int)i;
            continue;
        }
        EXPECT_LE(f.size(), header.size()) << l;
        if (column < 0 || (size_t)column >= f.size())
            continue;
        if (f[(size_t)column].empty()) {
            gone = true;
            continue;
        }
        EXPECT_FALSE(gone) << "the device came back: " << l;
        if (first) {
            EXPECT_EQ(f[(size_t)column], "0.0") << "its first interval has no rate: " << l;
        }
        first = false;
        written += atof(f[(size_t)column].c_str());
    }
    ASSERT_GT(column, 2) << "the device was never named in a header line";
    EXPECT_EQ(column, (int)header.size() - 1);
    EXPECT_TRUE(gone) << "the removed device's field is not empty";
    // Intervals of a second or a little more: the rates add up to a little
    // less than the 8192 KB, never to more.
    EXPECT_GT(written, 6500.0);
    EXPECT_LT(written, 8192.0 + 70.0);
}

// r_await, w_await and aqu-sz of `iostat -x` for one device and interval,
// by the names of its heading.
std::map<std::string, double> iostat_values(const std::string &output, const std::string &device)
{
    std::vector<std::string> heading;
    std::map<std::string, double> out;
    for (const auto &l : split_lines(output)) {
        std::vector<std::string> words;
        std::stringstream s(l);
        for (std::string w; s >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        if (words[0] == "Device" || words[0] == "Device:")
            heading = words;
        else if (words[0] == device && words.size() == heading.size())
            for (size_t i = 1; i < words.size(); i++)
                out[heading[i]] = atof(words[i].c_str());
    }
    return out;
}

TEST(disk_machine, service_times_and_queue_agree_with_iostat)
{
    scratch_dir dir;
    own_loop loop(dir);
    if (!loop.why_not.empty())
        GTEST_SKIP() << loop.why_not;
    if (run("command -v iostat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no iostat (sysstat) on this machine";
    ASSERT_TRUE(loop.attach());
    ASSERT_TRUE(loop.direct_io(64, false));   // listed from the start
    std::string groups = dir / "groups";
    FILE *g = fopen(groups.c_str(), "w");
    fprintf(g, "own %s\n", loop.name.c_str());
    fclose(g);

    std::string out = dir / "run.kelp";
    run_result r;
    std::thread kelp([&] {
        r = run_kelp({"-F", out, "-s", "5", "-c", "2", "-g", groups, "-D"},
                     {"KELPDEBUG=1", "-KELP_ROOT"}, dir.path);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(wait_for([&] { return read_file(out).find("\nDISKQUEUE,T0001,") != std::string::npos; }));
    // kelp's second interval and iostat's one, both of 5 s, hold the same
    // requests: all of them done from 0.5 s to about 2.5 s into both.
    std::string iostat_out = dir / "iostat.txt";
    std::thread iostat([&] {   // forked while this thread sleeps
        run("LC_ALL=C iostat -x -d -y " + loop.name + " 5 1 > '" + iostat_out + "' 2>&1");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(loop.direct_io(16384, false, 4));
        ASSERT_TRUE(loop.direct_io(16384, true, 4));
    }
    iostat.join();
    kelp.join();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(out);
    auto want = iostat_values(read_file(iostat_out), loop.name);
    ASSERT_TRUE(want.count("r_await") && want.count("w_await") && want.count("aqu-sz"))
        << read_file(iostat_out);

    std::vector<std::string> names;
    for (const auto &l : split_lines(text))
        if (l.rfind("DISKREADSERV,Disk", 0) == 0)
            names = fields(l);
    auto it = std::find(names.begin(), names.end(), loop.name);
    ASSERT_NE(it, names.end());
    size_t column = (size_t)(it - names.begin());
    auto value = [&](const std::string &tag) {
        for (const auto &l : split_lines(text))
            if (l.rfind(tag + ",T0002,", 0) == 0) {
                auto f = fields(l);
                return column < f.size() ? atof(f[column].c_str()) : -1.0;
            }
        return -1.0;
    };
    const struct {
        const char *tag, *iostat;
    } pairs[] = {{"DISKREADSERV", "r_await"}, {"DISKWRITESERV", "w_await"}, {"DISKQUEUE", "aqu-sz"}};
    for (const auto &p : pairs) {
        double theirs = want[p.iostat];
        // Both write hundredths: one of them either way on top.
        EXPECT_NEAR(value(p.tag), theirs, std::max(theirs * 0.01, 0.05) + 0.011)
            << p.tag << " against " << p.iostat << "\n" << read_file(iostat_out);
    }
    EXPECT_GT(want["w_await"] + want["r_await"], 0.0) << "no I/O was seen";
}

} // namespace
