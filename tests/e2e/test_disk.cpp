// Recordings by the real binary: DISK* lines from each disk source, disk groups,
// and the disks of this machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <sys/vfs.h>

#include "e2e/e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ','))
        out.push_back(f);
    return out;
}

// The line whose first two fields are tag and snapshot, split into fields.
std::vector<std::string> data_line(const std::string &text, const std::string &tag,
                                   const std::string &snap)
{
    for (auto &l : lines_starting(text, tag + "," + snap + ","))
        return fields(l);
    return {};
}

std::vector<std::string> names_in_header(const std::string &text, const std::string &tag)
{
    for (auto &l : lines_starting(text, tag + ",")) {
        auto f = fields(l);
        if (f.size() >= 2 && f[1][0] != 'T')
            return std::vector<std::string>(f.begin() + 2, f.end());
    }
    return {};
}

// A copy of a fixture tree that a test may change while kelp records it.
struct tree_copy {
    scratch_dir dir;
    std::string root;
    explicit tree_copy(const std::string &name)
    {
        root = dir / "root";
        std::string cmd = "cp -r '" + fixtures + "/" + name + "' '" + root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Puts root/later/<file> in place of root/proc/<file>, as a new file.
    void advance(const std::string &file)
    {
        std::string from = root + "/later/" + file, to = root + "/proc/" + file;
        std::string tmp = to + ".new";
        std::string cmd = "cp '" + from + "' '" + tmp + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        ASSERT_EQ(rename(tmp.c_str(), to.c_str()), 0);
    }
};

// Two 2-second snapshots in the foreground; the tree's `file` is advanced
// once the first snapshot is in the recording.
std::string record_sequence(tree_copy &t, const std::string &file, std::vector<std::string> args,
                            std::vector<std::string> env)
{
    std::string out = t.dir / "run.kelp";
    std::vector<std::string> all = {"-F", out, "-s", "2", "-c", "2"};
    all.insert(all.end(), args.begin(), args.end());
    env.push_back("KELPDEBUG=1");
    env.push_back("KELP_ROOT=" + t.root);
    run_result r;
    std::thread run([&] { r = run_kelp(all, env, t.dir.path); });
    bool first = wait_for([&] { return read_file(out).find("DISKBUSY,T0001") != std::string::npos; });
    EXPECT_TRUE(first);
    t.advance(file);
    run.join();
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out);
}

double num(const std::vector<std::string> &f, size_t i)
{
    return i < f.size() ? atof(f[i].c_str()) : -1.0;
}

TEST(disk_recording, diskstats_sequence_with_reopening)
{
    tree_copy t("disks");
    std::string groups = fixtures + "/disks/groups";
    std::string text = record_sequence(t, "diskstats", {"-g", groups, "-D"}, {"KELPBUG1=1"});

    // Never-used loop and sr0 devices are left out; partitions are kept.
    std::vector<std::string> names = {"sda", "sda1", "sda2", "sdb", "dm-0"};
    for (const char *tag : {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER", "DISKBSIZE",
                            "DISKREADS", "DISKWRITES"})
        EXPECT_EQ(names_in_header(text, tag), names) << tag;
    EXPECT_NE(text.find("\nDISKBUSY,Disk %Busy "), std::string::npos);

    auto busy1 = data_line(text, "DISKBUSY", "T0001");
    EXPECT_EQ(busy1, (std::vector<std::string>{"DISKBUSY", "T0001", "0.0", "0.0", "0.0", "0.0",
                                               "0.0"}));
    // Interval 2: sda read 100000 KB and was busy 100 hundredths of a second;
    // dm-0's counters went backwards.
    auto busy = data_line(text, "DISKBUSY", "T0002");
    auto read = data_line(text, "DISKREAD", "T0002");
    ASSERT_EQ(busy.size(), 7u);
    ASSERT_EQ(read.size(), 7u);
    EXPECT_GT(num(busy, 2), 30.0);
    EXPECT_LE(num(busy, 2), 50.0);
    EXPECT_NEAR(num(read, 2), 1000.0 * num(busy, 2), 60.0);
    EXPECT_NEAR(num(busy, 5), num(busy, 2) / 5.0, 0.1);   // sdb: 20 hundredths
    EXPECT_EQ(busy[6], "0.0");
    EXPECT_EQ(read[6], "0.0");
    EXPECT_EQ(data_line(text, "DISKBSIZE", "T0002"),
              (std::vector<std::string>{"DISKBSIZE", "T0002", "80.0", "0.0", "80.0", "8.0", "0.0"}));

    // Groups: system = sda1 sda2, data = sdb sda, both = dm-0 sdb sdb, empty.
    EXPECT_NE(text.find("BBBG,001,system,sda1,sda2\nBBBG,002,data,sdb,sda\n"
                        "BBBG,003,both,dm-0,sdb,sdb\nBBBG,004,empty\n"),
              std::string::npos);
    EXPECT_EQ(data_line(text, "DGSIZE", "T0002"),
              (std::vector<std::string>{"DGSIZE", "T0002", "80.0", "71.5", "8.0", "0.0"}));
    EXPECT_EQ(data_line(text, "DGIOTIME", "T0002"),
              (std::vector<std::string>{"DGIOTIME", "T0002", "1000.0", "1200.0", "400.0", "0.0"}));
    EXPECT_EQ(data_line(text, "DGINFLIGHT", "T0002"),
              (std::vector<std::string>{"DGINFLIGHT", "T0002", "3.0", "3.0", "0.0", "0.0"}));
}

TEST(disk_recording, held_diskstats_is_rewound_not_reopened)
{
    tree_copy t("disks");
    std::string text = record_sequence(t, "diskstats", {}, {"-KELPBUG1"});
    EXPECT_EQ(data_line(text, "DISKBSIZE", "T0002"),
              (std::vector<std::string>{"DISKBSIZE", "T0002", "0.0", "0.0", "0.0", "0.0", "0.0"}));
}

TEST(disk_recording, partitions_source_has_no_busy_time_and_no_extended_lines)
{
    tree_copy t("partitions");
    std::string groups = fixtures + "/disks/groups";
    std::string text = record_sequence(t, "partitions", {"-g", groups, "-D"}, {"KELPBUG1=1"});
    EXPECT_EQ(names_in_header(text, "DISKBUSY"), (std::vector<std::string>{"sda", "sda1", "sdb"}));
    EXPECT_EQ(data_line(text, "DISKBUSY", "T0002"),
              (std::vector<std::string>{"DISKBUSY", "T0002", "0.0", "0.0", "0.0"}));
    EXPECT_EQ(data_line(text, "DISKBSIZE", "T0002"),
              (std::vector<std::string>{"DISKBSIZE", "T0002", "80.0", "0.0", "0.0"}));
    EXPECT_GT(num(data_line(text, "DISKREAD", "T0002"), 2), 40000.0);
    for (const char *absent : {"DISKREADS", "DISKWRITES", "DGREADS", "DGIOTIME"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(text.find("BBBG,002,data,sdb,sda\n"), std::string::npos);
    EXPECT_FALSE(data_line(text, "DGBUSY", "T0002").empty());
}

TEST(disk_recording, other_sources_name_their_disks)
{
    const struct {
        const char *tree;
        std::vector<std::string> names;
    } cases[] = {
        {"partitions_short", {"hda", "hda1", "hda2"}},
        {"disk_io", {"dev-3-0", "dev-3-1"}},
    };
    for (const auto &c : cases) {
        scratch_dir dir;
        std::string out = dir / "run.kelp";
        run_result r = run_kelp({"-F", out, "-s", "0", "-c", "1"},
                                {"KELPDEBUG=1", "KELP_ROOT=" + fixtures + "/" + c.tree}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = read_file(out);
        EXPECT_EQ(names_in_header(text, "DISKXFER"), c.names) << c.tree;
        EXPECT_EQ(data_line(text, "DISKXFER", "T0001").size(), c.names.size() + 2) << c.tree;
    }
}

TEST(disk_recording, groups_missing_or_not_named)
{
    scratch_dir dir;
    std::string out = dir / "run.kelp";
    std::vector<std::string> env = {"KELPDEBUG=1", "KELP_ROOT=" + fixtures + "/disks"};
    run_result r = run_kelp({"-F", out, "-s", "0", "-c", "1", "-g", dir / "nothing"}, env, dir.path);
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.err.find("opening disk group file: No such file or directory\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ERROR: failed to open " + dir / "nothing" + "\n"), std::string::npos);

    r = run_kelp({"-F", out, "-s", "0", "-c", "1", "-D"}, env, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kelp: ignoring -D (extended disk stats) as -g filename is missing"),
              std::string::npos);
    std::string text = read_file(out);
    EXPECT_TRUE(lines_starting(text, "BBBG").empty());
    auto dg = lines_starting(text, "DG");
    ASSERT_EQ(dg.size(), 5u);
    for (auto &l : dg)
        EXPECT_EQ(fields(l).size(), 2u) << l;   // tag and description with the host name
    EXPECT_TRUE(lines_starting(text, "DISKREADS").empty());
}

// /proc/diskstats of n busy devices.
std::string many_devices(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) {
        char line[160];
        snprintf(line, sizeof line, " 65 %4d sd%d %d 0 %d 0 %d 0 %d 0 0 %d %d 0 0 0 0 0 0\n", i, i,
                 i + 1, 8 * (i + 1), i + 1, 8 * (i + 1), 10 * i, 20 * i);
        s += line;
    }
    return s;
}

TEST(disk_recording, first_diskmax_devices_split_150_per_line)
{
    tree_copy t("basic");
    FILE *f = fopen((t.root + "/proc/diskstats").c_str(), "w");
    std::string text = many_devices(300);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    const struct {
        std::vector<std::string> args;
        size_t second_line;
    } cases[] = {{{}, 106}, {{"-d", "1000"}, 150}};
    for (const auto &c : cases) {
        std::string out = t.dir / "run.kelp";
        std::vector<std::string> args = {"-F", out, "-s", "0", "-c", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = run_kelp(args, {"KELPDEBUG=1", "KELP_ROOT=" + t.root}, t.dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string rec = read_file(out);
        EXPECT_EQ(names_in_header(rec, "DISKBUSY").size(), 150u);
        auto second = names_in_header(rec, "DISKBUSY1");
        ASSERT_EQ(second.size(), c.second_line);
        EXPECT_EQ(second.front(), "sd150");
        EXPECT_EQ(data_line(rec, "DISKWRITE1", "T0001").size(), c.second_line + 2);
        EXPECT_TRUE(lines_starting(rec, "DISKBUSY2").empty());
    }
}

// ---- this machine ----

struct disk_totals {
    double busy = 0, rkb = 0, wkb = 0;   // hundredths of a second, KB
};

// Devices of /proc/diskstats that have done I/O, in order, with their totals.
std::vector<std::pair<std::string, disk_totals>> machine_disks()
{
    std::vector<std::pair<std::string, disk_totals>> out;
    for (auto &l : split_lines(read_file("/proc/diskstats"))) {
        unsigned long long v[11] = {};
        char name[64];
        if (sscanf(l.c_str(), "%*d %*d %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                   name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                   &v[10]) < 12)
            continue;
        if (v[0] + v[4] == 0)
            continue;
        out.push_back({name, {(double)v[9] / 10.0, (double)(v[2] / 2), (double)(v[6] / 2)}});
    }
    if (out.size() > 256)
        out.resize(256);
    return out;
}

TEST(disk_recording, this_machine_names_and_rates)
{
    auto before = machine_disks();
    if (before.empty())
        GTEST_SKIP() << "no disk of this machine has done any I/O";
    scratch_dir dir;
    std::string out = dir / "run.kelp";
    run_result r;
    std::thread run([&] {
        r = run_kelp({"-F", out, "-s", "1", "-c", "3"}, {"KELPDEBUG=1", "-KELP_ROOT"}, dir.path);
    });
    // 4 MB of our own, synced while the recording runs, so there is something to see.
    bool started = wait_for([&] { return read_file(out).find("DISKBUSY,T0001") != std::string::npos; });
    int fd = open((dir / "load").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(1 << 20, 'k');
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(write(fd, block.data(), block.size()), (ssize_t)block.size());
    fsync(fd);
    close(fd);
    run.join();
    auto after = machine_disks();
    ASSERT_TRUE(started);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(out);

    // Other tests attach and detach loop devices meanwhile: the disks there
    // before and after the run must be named, in the kernel's order, and each
    // is checked under its own column.
    std::vector<std::string> header = names_in_header(text, "DISKBUSY");
    size_t at = 0;
    double most_written = 0.0;
    for (auto &b : before) {
        auto a = std::find_if(after.begin(), after.end(), [&](auto &d) { return d.first == b.first; });
        if (a == after.end())
            continue;
        std::string name = b.first.substr(0, 31);
        auto h = std::find(header.begin() + (long)at, header.end(), name);
        ASSERT_NE(h, header.end()) << name << " missing or out of order";
        at = (size_t)(h - header.begin());
        if (at >= 150)
            continue;   // past the first line
        // Every interval is at least the one-second sleep, so the rates summed
        // over the snapshots cannot pass what the kernel counted over the run.
        double busy = 0, written = 0;
        for (const char *snap : {"T0001", "T0002", "T0003"}) {
            double v = num(data_line(text, "DISKBUSY", snap), at + 2);
            EXPECT_GE(v, 0.0) << name << " " << snap;
            EXPECT_LE(v, 101.0) << name << " " << snap;
            busy += v;
            written += num(data_line(text, "DISKWRITE", snap), at + 2);
        }
        // Slack: kelp truncates ms to hundredths and sectors to KB, and rounds to tenths.
        EXPECT_LE(busy, a->second.busy - b.second.busy + 1.2) << name;
        EXPECT_LE(written, a->second.wkb - b.second.wkb + 1.2) << name;
        most_written = std::max(most_written, written);
    }
    struct statfs fs;
    bool tmpfs = statfs(dir.path.c_str(), &fs) == 0 && fs.f_type == 0x01021994;
    if (!tmpfs) {
        EXPECT_GT(most_written, 2500.0);   // our 4096 KB over intervals of a second or a little more
    }
}

} // namespace
