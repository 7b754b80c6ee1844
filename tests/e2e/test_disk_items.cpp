// Recordings by the real binary while the disks change under it: disks that
// appear, vanish and come back, a disk file missing for one snapshot, the
// first interval's rates. The fixture's disk file is written every few
// milliseconds from counters that grow at known rates, so every value of the
// recording is known: a rate, 0.0 (no rate in a disk's first interval) or an
// empty field (absent).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "e2e/e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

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

struct device {
    const char *name;
    int minor;
};

// Every device reads 2000 KB/s in 2000 reads/s taking 3 ms each, writes 500
// KB/s in 500 writes/s taking 2 ms each, is 40% busy and has 7 requests
// queued on average.
constexpr double READ_KB = 2000.0, WRITE_KB = 500.0, BUSY = 40.0, READ_MS = 3.0, QUEUE = 7.0;
// Busy time is kept in hundredths of a second: one of them either way in an
// interval of about a second.
constexpr double BUSY_SLACK = 1.05;

// Writes KELP_ROOT/proc/<file> every 2 ms from the devices of the current
// phase (a phase with `gone` removes the file). It is a process of its own,
// started before any thread: a thread of the test that held a lock of the
// allocator while kelp is forked would leave the child stuck before exec.
struct disk_generator {
    std::string file, control;
    bool partitions;
    pid_t pid = -1;

    disk_generator(const std::string &proc, bool partitions_file,
                   const std::vector<std::vector<device>> &phases, const std::vector<bool> &gone)
        : file(proc + (partitions_file ? "/partitions" : "/diskstats")),
          control(proc + "/../phase"), partitions(partitions_file)
    {
        set(0);
        write_now(phases[0], gone[0], std::chrono::steady_clock::now());
        auto start = std::chrono::steady_clock::now();
        pid = fork();
        if (pid == 0) {
            for (;;) {
                size_t k = (size_t)atoi(read_file(control).c_str());
                if (k < phases.size())
                    write_now(phases[k], gone[k], start);
                usleep(2000);
            }
        }
    }
    void set(size_t k)
    {
        std::string tmp = control + ".new";
        FILE *f = fopen(tmp.c_str(), "w");
        fprintf(f, "%zu\n", k);
        fclose(f);
        rename(tmp.c_str(), control.c_str());
    }
    ~disk_generator()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void write_now(const std::vector<device> &devices, bool missing,
                   std::chrono::steady_clock::time_point start)
    {
        if (missing) {
            unlink(file.c_str());
            return;
        }
        double t = 1000.0 + std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                .count();
        auto n = [t](double per_second) { return (unsigned long long)(per_second * t); };
        std::string text = partitions ? "major minor  #blocks  name     rio rmerge rsect ruse wio "
                                        "wmerge wsect wuse running use aveq\n\n"
                                      : "   7      7 loop7 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        char line[300];
        for (const device &d : devices) {
            if (partitions)
                snprintf(line, sizeof line,
                         " 8 %d 1000000 %s %llu 0 %llu %llu %llu 0 %llu %llu 0 %llu %llu\n",
                         d.minor, d.name, n(2000), n(2 * READ_KB), n(6000), n(500), n(2 * WRITE_KB),
                         n(1000), n(10 * BUSY), n(1000 * QUEUE));
            else
                snprintf(line, sizeof line,
                         " 8 %d %s %llu 0 %llu %llu %llu 0 %llu %llu 0 %llu %llu 0 0 0 0 0 0\n",
                         d.minor, d.name, n(2000), n(2 * READ_KB), n(6000), n(500), n(2 * WRITE_KB),
                         n(1000), n(10 * BUSY), n(1000 * QUEUE));
            text += line;
        }
        std::string tmp = file + ".new";
        FILE *f = fopen(tmp.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        rename(tmp.c_str(), file.c_str());
    }
};

// One phase: the devices listed from one snapshot on (none and gone: the
// file is missing), and the expected values of that snapshot's DISKREAD
// line by disk name: "R" the rate, "0" no rate (0.0), "" absent.
struct phase {
    std::vector<device> devices;
    bool gone;
    std::map<std::string, std::string> read;
};

struct recorded {
    std::string text;
    std::map<std::string, std::string> header;   // latest header line by tag
};

// Records len(phases) snapshots at -s `seconds`, switching to phase k + 1 once
// snapshot k is in the file, and checks every line as it goes: each header
// line of a tag is a prefix of the later ones, each data line has at most
// the fields of its tag's latest header line.
recorded record_phases(const std::vector<phase> &phases, bool partitions,
                       const std::vector<std::string> &extra, int seconds = 1)
{
    scratch_dir dir;
    std::string root = dir / "root";
    std::string cmd = "cp -r '" + fixtures + "/basic' '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::vector<std::vector<device>> devices;
    std::vector<bool> gone;
    for (const phase &ph : phases) {
        devices.push_back(ph.devices);
        gone.push_back(ph.gone);
    }
    disk_generator gen(root + "/proc", partitions, devices, gone);
    std::string out = dir / "run.kelp";
    std::vector<std::string> args = {"-F", out, "-s", std::to_string(seconds), "-c",
                                     std::to_string(phases.size())};
    args.insert(args.end(), extra.begin(), extra.end());
    run_result r;
    std::thread run([&] {
        // Generous limits: a loaded machine (the sanitizer builds) may take
        // long over the configuration capture before the first snapshot.
        r = run_kelp(args, {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + root}, dir.path, 240);
    });
    // Nothing of ours allocates while the run's thread forks kelp.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool rrd = std::find(extra.begin(), extra.end(), "-R") != extra.end();
    const std::string marker = rrd ? "\nrrdtool update diskbusy.rrd " : "\nDISKBUSY,T";
    auto snapshots = [&] {
        std::string text = read_file(out);
        size_t count = 0;
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            count++;
        return count;
    };
    // A snapshot is in the file whole once any of its lines is.
    for (size_t k = 1; k < phases.size(); k++) {
        bool seen = wait_for([&] { return snapshots() >= k; }, 120);
        EXPECT_TRUE(seen) << "snapshot " << k;
        gen.set(k);
    }
    run.join();
    EXPECT_EQ(r.status, 0) << r.err;
    recorded rec;
    rec.text = read_file(out);
    for (const auto &l : split_lines(rec.text)) {
        if (l.rfind("DISK", 0) != 0)
            continue;
        auto f = fields(l);
        const std::string &tag = f[0];
        if (f.size() > 1 && f[1].rfind("T0", 0) != 0 && !isdigit((unsigned char)f[1][0])) {
            if (rec.header.count(tag)) {
                EXPECT_EQ(l.compare(0, rec.header[tag].size(), rec.header[tag]), 0)
                    << "not a prefix of the earlier header: " << l;
            }
            rec.header[tag] = l;
            continue;
        }
        if (!rec.header.count(tag)) {
            ADD_FAILURE() << "data line before its header: " << l;
            continue;
        }
        EXPECT_LE(f.size(), fields(rec.header[tag]).size()) << l;
    }
    return rec;
}

// The values of a snapshot's line under the names of the latest header line
// written before it.
std::map<std::string, std::string> by_name(const std::string &text, const std::string &tag,
                                           const std::string &snap)
{
    std::vector<std::string> names;
    for (const auto &l : split_lines(text)) {
        auto f = fields(l);
        if (f[0] != tag || f.size() < 2)
            continue;
        if (f[1] == snap) {
            std::map<std::string, std::string> out;
            for (size_t i = 2; i < f.size(); i++)
                out[i - 2 < names.size() ? names[i - 2] : "?" + std::to_string(i)] = f[i];
            for (size_t i = f.size() - 2; i < names.size(); i++)
                out[names[i]] = "";   // a line shorter than its header: absent at the end
            return out;
        }
        if (f[1].rfind("T0", 0) != 0)
            names.assign(f.begin() + 2, f.end());
    }
    return {};
}

// Within 1% of the rate, or `slack` where the counter's unit is coarser.
void expect_values(const std::map<std::string, std::string> &got,
                   const std::map<std::string, std::string> &want, double rate,
                   const std::string &what, double slack = 0.0)
{
    for (const auto &[name, w] : want) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << what << " has no column " << name;
        const std::string &v = it->second;
        if (w == "R") {
            ASSERT_FALSE(v.empty()) << what << " " << name;
            EXPECT_NEAR(atof(v.c_str()), rate, std::max(rate * 0.01, slack)) << what << " " << name;
        } else if (w == "0") {
            EXPECT_TRUE(v == "0.0" || v == "0.00") << what << " " << name << ": " << v;
        } else {
            EXPECT_EQ(v, "") << what << " " << name;
        }
    }
    EXPECT_EQ(got.size(), want.size()) << what;
}

std::string snap(size_t k)
{
    std::string n = std::to_string(k);
    return "T" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

TEST(disk_items, disks_appear_ahead_vanish_and_come_back)
{
    device sda{"sda", 0}, sdb{"sdb", 16}, loop0{"loop0", 32}, loop0_new{"loop0", 48};
    const std::vector<phase> phases = {
        {{sda, sdb}, false, {}},
        {{sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}}},
        // loop0 is listed ahead of the others: a new column at the end.
        {{loop0, sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}, {"loop0", "0"}}},
        {{loop0, sdb}, false, {{"sda", ""}, {"sdb", "R"}, {"loop0", "R"}}},
        {{loop0, sdb, sda}, false, {{"sda", "0"}, {"sdb", "R"}, {"loop0", "R"}}},
        {{sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}, {"loop0", ""}}},
        {{sda, sdb, loop0}, false, {{"sda", "R"}, {"sdb", "R"}, {"loop0", "0"}}},
        {{sda, sdb, loop0}, false, {{"sda", "R"}, {"sdb", "R"}, {"loop0", "R"}}},
        // Another device under loop0's name.
        {{sda, sdb, loop0_new}, false, {{"sda", "R"}, {"sdb", "R"}, {"loop0", "0"}}},
        {{sda, sdb, loop0_new}, false, {{"sda", "R"}, {"sdb", "R"}, {"loop0", "R"}}},
    };
    scratch_dir groups;
    std::string gfile = groups / "groups";
    FILE *g = fopen(gfile.c_str(), "w");
    fputs("data sda sdb\nsecond sdb\n", g);
    fclose(g);
    recorded rec = record_phases(phases, false, {"-g", gfile, "-D"}, 2);
    EXPECT_EQ(rec.header["DISKBUSY"].substr(rec.header["DISKBUSY"].find(",sda")),
              ",sda,sdb,loop0");
    for (size_t k = 1; k < phases.size(); k++) {
        expect_values(by_name(rec.text, "DISKREAD", snap(k + 1)), phases[k].read, READ_KB,
                      "DISKREAD " + snap(k + 1));
        expect_values(by_name(rec.text, "DISKBUSY", snap(k + 1)), phases[k].read, BUSY,
                      "DISKBUSY " + snap(k + 1), BUSY_SLACK);
        expect_values(by_name(rec.text, "DISKREADSERV", snap(k + 1)), phases[k].read, READ_MS,
                      "DISKREADSERV " + snap(k + 1));
        expect_values(by_name(rec.text, "DISKQUEUE", snap(k + 1)), phases[k].read, QUEUE,
                      "DISKQUEUE " + snap(k + 1));
    }
    // The group adds up the members present: sdb alone while sda is gone or
    // has no rate yet.
    for (size_t k = 1; k < phases.size(); k++) {
        std::string s = snap(k + 1);
        auto read = by_name(rec.text, "DGREAD", s);
        auto busy = by_name(rec.text, "DGBUSY", s);
        int rated = phases[k].read.at("sda") == "R" ? 2 : 1;
        EXPECT_NEAR(atof(read["data"].c_str()), rated * READ_KB, rated * READ_KB * 0.01) << s;
        EXPECT_NEAR(atof(busy["data"].c_str()), BUSY, BUSY_SLACK) << s;
        EXPECT_NEAR(atof(read["second"].c_str()), READ_KB, READ_KB * 0.01) << s;
    }
}

TEST(disk_items, rrd_lines_keep_the_columns_of_the_start)
{
    device sda{"sda", 0}, sdb{"sdb", 16}, loop0{"loop0", 32};
    const std::vector<phase> phases = {
        {{sda, sdb}, false, {}},
        {{loop0, sdb}, false, {}},
        {{loop0, sdb, sda}, false, {}},
    };
    recorded rec = record_phases(phases, false, {"-R"}, 2);
    auto busy = lines_starting(rec.text, "rrdtool update diskbusy.rrd");
    ASSERT_EQ(busy.size(), 3u);
    for (const auto &l : busy)
        EXPECT_EQ(std::count(l.begin(), l.end(), ':'), 2) << l;
    EXPECT_EQ(busy[1].substr(busy[1].find(':')).substr(0, 3), ":U:");
    // sda back: no rate in its first interval, unknown to rrdtool.
    EXPECT_EQ(busy[2].substr(busy[2].find(':')).substr(0, 3), ":U:");
    EXPECT_EQ(lines_starting(rec.text, "DISKBUSY,").size(), 1u);   // the header block's only
}

// A missing disk file repeats the last reading (zero rates, the disks still
// in their columns) and the interval after divides by the time since the last
// good reading; the first interval, whatever the start-up costs, has the true
// rate too.
TEST(disk_items, rates_over_true_time_spans)
{
    device sda{"sda", 0}, sdb{"sdb", 16};
    for (bool partitions : {false, true}) {
        const std::vector<phase> phases = {
            {{sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}}},
            {{}, true, {{"sda", "0"}, {"sdb", "0"}}},
            {{sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}}},
            {{}, true, {{"sda", "0"}, {"sdb", "0"}}},
            {{}, true, {{"sda", "0"}, {"sdb", "0"}}},
            {{sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}}},
            {{sda, sdb}, false, {{"sda", "R"}, {"sdb", "R"}}},
        };
        recorded rec = record_phases(phases, partitions, {});
        const char *source = partitions ? "partitions" : "diskstats";
        // Phase k is read into snapshot k + 1; the first phase also into the
        // start-up sample, so T0001 is the first interval.
        for (size_t k = 0; k < phases.size(); k++) {
            std::string s = snap(k + 1);
            expect_values(by_name(rec.text, "DISKREAD", s), phases[k].read, READ_KB,
                          std::string(source) + " DISKREAD " + s);
            expect_values(by_name(rec.text, "DISKWRITE", s), phases[k].read, WRITE_KB,
                          std::string(source) + " DISKWRITE " + s);
            if (!partitions)
                expect_values(by_name(rec.text, "DISKBUSY", s), phases[k].read, BUSY,
                              std::string(source) + " DISKBUSY " + s, BUSY_SLACK);
        }
    }
}

} // namespace
