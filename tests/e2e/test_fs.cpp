// The real binary's file-system lines on mount points of the test's own: a
// mount table that changes between intervals (KELPBUG1 and a moved link),
// and, as root in a private mount namespace, tmpfs mounts of known usage and
// a FUSE file system whose status query stops answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>

#include "e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;
const std::string stuckfs = KELP_STUCKFS;

// Each JFSFILE data line as name -> value under the latest header before it
// (a name listed twice: its second column is "name#2"), and what breaks the
// rules: a header that is not a prefix of the next, a line longer than its header.
struct jfs_lines {
    std::vector<std::string> headers;
    std::vector<std::map<std::string, std::string>> data;
    std::vector<std::string> before_header;   // the line just before each header
    std::string problems;
    explicit jfs_lines(const std::string &text)
    {
        std::vector<std::string> names;
        std::string previous;
        for (auto &line : split_lines(text)) {
            auto f = fields(line);
            if (f.size() >= 2 && f[0] == "JFSFILE" && f[1].rfind("JFS Filespace", 0) == 0) {
                for (size_t i = 0; i < names.size(); i++)
                    if (i + 2 >= f.size() || f[i + 2] != names[i])
                        problems += "not a prefix of the header before: " + line + "\n";
                names.assign(f.begin() + 2, f.end());
                headers.push_back(line);
                before_header.push_back(previous);
            } else if (f.size() >= 2 && f[0] == "JFSFILE") {
                if (f.size() > names.size() + 2)
                    problems += "more fields than its header: " + line + "\n";
                std::map<std::string, std::string> v;
                for (size_t i = 2; i < f.size(); i++) {
                    std::string n = names[i - 2];
                    v[v.count(n) ? n + "#2" : n] = f[i];
                }
                data.push_back(v);
            }
            previous = line;
        }
    }
};

// A mount namespace of the test's own (root only), left again at the end.
struct private_mounts {
    int home = -1;
    std::string why;   // empty when it is in place
    private_mounts()
    {
        if (geteuid() != 0) {
            why = "needs root to mount in a private mount namespace";
            return;
        }
        home = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (home < 0 || unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why = std::string("no private mount namespace: ") + strerror(errno);
    }
    ~private_mounts()
    {
        if (home >= 0 && setns(home, CLONE_NEWNS) != 0) {
        }
        if (home >= 0)
            close(home);
    }
};

// A tmpfs of size_kb at dir with fill_kb of it used.
bool tmpfs_at(const std::string &dir, int size_kb, int fill_kb)
{
    std::string opts = "size=" + std::to_string(size_kb) + "k";
    if (mount("kelptest", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0)
        return false;
    std::string block(1024, 'x');
    FILE *f = fopen((dir + "/fill").c_str(), "w");
    for (int i = 0; f && i < fill_kb; i++)
        fwrite(block.data(), 1, block.size(), f);
    return f && fclose(f) == 0;
}

// Percent used of the file system at path, as the JFSFILE lines write it.
double used(const std::string &path)
{
    struct statfs st;
    if (statfs(path.c_str(), &st) != 0 || st.f_blocks == 0)
        return -1;
    float blocks = (float)st.f_blocks;
    return (double)((blocks - (float)st.f_bfree) / blocks * 100.0f);
}

// A fixture tree whose etc/mtab is a link the test moves between intervals.
struct mount_tree {
    scratch_dir dir;
    std::string root = dir / "root";
    std::string m = dir / "m";
    mount_tree()
    {
        for (auto d : {"/root", "/root/proc", "/root/etc", "/seq", "/m"})
            mkdir((dir.path + d).c_str(), 0755);
        for (auto f : {"stat", "cpuinfo", "meminfo", "vmstat", "loadavg", "uptime", "version"})
            symlink((fixtures + "/basic/proc/" + f).c_str(), (root + "/proc/" + f).c_str());
    }
    void mtab(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / ("seq/" + name)) << text;
        std::string tmp = root + "/etc/mtab.new";
        unlink(tmp.c_str());
        symlink((dir / ("seq/" + name)).c_str(), tmp.c_str());
        rename(tmp.c_str(), (root + "/etc/mtab").c_str());
    }
};

// Mount points unmounted, unreachable and mounted mid-run, a mount point
// listed twice, and names with a comma and an escaped line feed: every
// value under its own name. As root the mount points are tmpfs mounts of
// known, different usage; otherwise plain directories.
TEST(jfs_sequence, columns_follow_mount_points_through_a_changing_table)
{
    private_mounts ns;
    bool mounts = ns.why.empty();
    mount_tree t;
    struct point {
        std::string path, in_table;
        int size_kb, fill_kb;
    };
    std::map<std::string, point> at;
    for (auto [key, size, fill] : {std::tuple{"a", 4096, 1024}, {"b", 4096, 2048},
                                   {"c,d", 4096, 3072}, {"n\nl", 4096, 0}, {"lost", 8192, 1024},
                                   {"x", 8192, 5120}, {"gone", 8192, 3072}}) {
        std::string k = key;
        std::string escaped = k == "n\nl" ? "n\\012l" : k;
        at[k] = {t.m + "/" + k, t.m + "/" + escaped, size, fill};
        if (k != "gone")
            mkdir(at[k].path.c_str(), 0755);
        if (mounts && k != "gone") {
            ASSERT_TRUE(tmpfs_at(at[k].path, size, fill)) << k << ": " << strerror(errno);
        }
    }
    auto line = [&](const char *k) { return "dev_" + std::string(k) + " " + at[k].in_table + " tmpfs rw 0 0\n"; };
    t.mtab("1", line("a") + line("b") + line("c,d") + line("n\nl") + line("b") + line("lost") +
                    line("gone") + "proc /proc proc rw 0 0\n");

    std::string file = t.dir / "run.kelp";
    run_result r;
    std::thread run([&] {
        r = run_kelp({"-F", file, "-s", "2", "-c", "3"},
                     {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + t.root}, t.dir.path, 60);
    });
    auto seen = [&](const char *what) {
        return wait_for([&] { return read_file(file).find(what) != std::string::npos; }, 30);
    };
    std::map<std::string, double> values;   // as the file systems stood while kelp read them
    bool ok = seen("JFSFILE,T0001");
    for (auto &[k, p] : at)
        values[k] = used(p.path);
    // a leaves the table, lost cannot be reached, x is mounted.
    if (mounts)
        umount(at["lost"].path.c_str());
    rmdir(at["lost"].path.c_str());
    t.mtab("2", line("b") + line("c,d") + line("n\nl") + line("b") + line("lost") + line("gone") +
                    line("x"));
    ok = ok && seen("JFSFILE,T0002");
    // a is back, gone now exists.
    mkdir(at["gone"].path.c_str(), 0755);
    if (mounts) {
        ASSERT_TRUE(tmpfs_at(at["gone"].path, 8192, 3072));
    }
    values["gone"] = used(at["gone"].path);
    t.mtab("3", line("a") + line("b") + line("c,d") + line("n\nl") + line("b") + line("lost") +
                    line("gone") + line("x"));
    run.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto &[k, p] : at)
        if (mounts)
            umount(p.path.c_str());

    std::string text = read_file(file);
    for (auto &l : split_lines(text))
        EXPECT_TRUE(l.empty() || (l[0] >= 'A' && l[0] <= 'Z')) << "a line no tag starts: " << l;
    jfs_lines j(text);
    EXPECT_EQ(j.problems, "");
    std::string host = fields(lines_starting(text, "AAA,host,")[0])[2];
    auto name = [&](const char *k) {
        std::string n = at[k].path;
        for (char &c : n)
            if (c == ',' || c == '\n')
                c = '_';
        return n;
    };
    std::string first = "JFSFILE,JFS Filespace %Used " + host + "," + name("a") + "," + name("b") +
                        "," + name("c,d") + "," + name("n\nl") + "," + name("b") + "," + name("lost");
    ASSERT_EQ(j.headers.size(), 3u) << text;
    EXPECT_EQ(j.headers[0], first);
    EXPECT_EQ(j.headers[1], first + "," + name("x"));
    EXPECT_EQ(j.headers[2], first + "," + name("x") + "," + name("gone"));
    // Written again in the snapshot, just before the first line that carries
    // the new column.
    EXPECT_NE(j.before_header[1].find(",T0002,"), std::string::npos) << j.before_header[1];
    EXPECT_NE(j.before_header[2].find(",T0003,"), std::string::npos) << j.before_header[2];
    EXPECT_NE(text.find(j.headers[1] + "\nJFSFILE,T0002,"), std::string::npos);
    EXPECT_NE(text.find(j.headers[2] + "\nJFSFILE,T0003,"), std::string::npos);

    // name -> the key of its expected value per snapshot ("" empty field, "-" no column)
    const std::vector<std::pair<std::string, std::vector<std::string>>> expect = {
        {"a", {"a", "", "a"}},          {"b", {"b", "b", "b"}},
        {"c,d", {"c,d", "c,d", "c,d"}}, {"n\nl", {"n\nl", "n\nl", "n\nl"}},
        {"b#2", {"b", "b", "b"}},       {"lost", {"lost", "", ""}},
        {"x", {"-", "x", "x"}},         {"gone", {"-", "-", "gone"}},
    };
    ASSERT_EQ(j.data.size(), 3u);
    for (auto &[k, per] : expect) {
        std::string base = k.substr(0, k.find('#'));
        std::string col = name(base.c_str()) + (k.find('#') != std::string::npos ? "#2" : "");
        for (size_t s = 0; s < 3; s++) {
            auto got = j.data[s].find(col);
            SCOPED_TRACE("T000" + std::to_string(s + 1) + " " + k);
            if (per[s] == "-") {
                EXPECT_EQ(got, j.data[s].end());
                continue;
            }
            ASSERT_NE(got, j.data[s].end());
            if (per[s].empty()) {
                EXPECT_EQ(got->second, "");
                continue;
            }
            ASSERT_NE(got->second, "");
            double want = values[per[s]];
            EXPECT_NEAR(atof(got->second.c_str()), want, mounts ? 0.05 : 0.5);
            if (mounts) {   // each mount point has its own usage: no value stands in another's column
                EXPECT_EQ(want, (double)(100.0f * (float)at[per[s]].fill_kb / (float)at[per[s]].size_kb))
                    << per[s];
            }
        }
    }
}

// A mount table that is not a regular file is refused at once, like a kernel
// file: a FIFO would hold a reader for ever, /dev/zero would never end.
TEST(jfs_sequence, a_mount_table_that_is_a_fifo_or_endless_is_refused)
{
    for (const char *kind : {"fifo", "zero"}) {
        mount_tree t;
        std::string at = t.root + "/etc/mtab";
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0);
        std::string file = t.dir / "run.kelp";
        auto start = std::chrono::steady_clock::now();
        run_result r = run_kelp({"-F", file, "-s", "1", "-c", "2"},
                                {"KELPDEBUG=1", "KELP_ROOT=" + t.root}, t.dir.path, 30);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 0) << kind << ": " << r.err;
        EXPECT_LT(took, 20.0) << kind;
        std::string text = read_file(file);
        std::string host = fields(lines_starting(text, "AAA,host,")[0])[2];
        EXPECT_EQ(lines_starting(text, "JFSFILE,JFS Filespace")[0], "JFSFILE,JFS Filespace %Used " + host)
            << kind;
        EXPECT_EQ(lines_starting(text, "JFSFILE,T0002").size(), 1u) << kind;
    }
}

// ---- a file system that stops answering ----

struct proc_entry {
    pid_t pid, ppid;
    char state;
    std::string comm;
};

std::vector<proc_entry> processes()
{
    std::vector<proc_entry> out;
    DIR *d = opendir("/proc");
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string s = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t open = s.find('('), close = s.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > s.size())
            continue;
        proc_entry p;
        p.pid = atoi(e->d_name);
        p.comm = s.substr(open + 1, close - open - 1);
        p.state = s[close + 2];
        p.ppid = atoi(s.c_str() + close + 4);
        out.push_back(p);
    }
    if (d)
        closedir(d);
    return out;
}

std::vector<proc_entry> children(pid_t parent)
{
    std::vector<proc_entry> out;
    for (auto &p : processes())
        if (p.ppid == parent)
            out.push_back(p);
    return out;
}

// Descriptors and the working directory of pid that lie below prefix.
std::string held_below(pid_t pid, const std::string &prefix)
{
    std::string found;
    std::string base = "/proc/" + std::to_string(pid);
    std::vector<std::string> links = {base + "/cwd", base + "/root"};
    if (DIR *d = opendir((base + "/fd").c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                links.push_back(base + "/fd/" + e->d_name);
        closedir(d);
    }
    for (auto &l : links) {
        char target[4096];
        ssize_t n = readlink(l.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (std::string(target).rfind(prefix, 0) == 0)
            found += l + " -> " + target + "\n";
    }
    return found;
}

int lines_of(const std::string &path)
{
    return (int)split_lines(read_file(path)).size();
}

// As root, in a private mount namespace: a FUSE file system whose status
// query hangs while told to, beside two tmpfs mounts. kelp records every
// snapshot on time, the mount point's field is empty while it hangs and
// its value comes back after, it is asked once per hang, one tmpfs can be
// unmounted while kelp runs, and kelp ends cleanly with the query still
// hanging. The hang starts after the first snapshot, so the configuration
// capture at start (which runs df over every mount) is not held by it.
TEST(jfs_stuck, a_file_system_that_stops_answering_never_holds_the_recording)
{
    if (stuckfs.empty())
        GTEST_SKIP() << "built without libfuse3 (scripts/setup.sh installs libfuse3-dev and fuse3)";
    private_mounts ns;
    if (!ns.why.empty())
        GTEST_SKIP() << ns.why;
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse on this machine";
    mount_tree t;
    std::string fuse = t.m + "/fuse", t1 = t.m + "/t1", t2 = t.m + "/t2";
    std::string control = t.dir / "hang", log = t.dir / "calls";
    for (auto &d : {fuse, t1, t2})
        mkdir(d.c_str(), 0755);
    ASSERT_TRUE(tmpfs_at(t1, 4096, 1024));
    ASSERT_TRUE(tmpfs_at(t2, 4096, 0));
    // Orphaned helpers come to the test, which can then see them end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t daemon = fork();
    if (daemon == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(stuckfs.c_str(), stuckfs.c_str(), control.c_str(), log.c_str(), fuse.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    struct cleanup {
        std::function<void()> f;
        ~cleanup() { f(); }
    } end{[&] {
        unlink(control.c_str());
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
        for (auto &d : {fuse, t1, t2})
            umount2(d.c_str(), MNT_DETACH);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }};
    ASSERT_TRUE(wait_for([&] {
        struct statfs st;
        return statfs(fuse.c_str(), &st) == 0 && st.f_type == 0x65735546;   // FUSE
    }, 10)) << "the FUSE file system did not mount";
    t.mtab("1", "kelptest " + t1 + " tmpfs rw 0 0\nstuckfs " + fuse + " fuse.stuck rw 0 0\n"
                "kelptest " + t2 + " tmpfs rw 0 0\n");

    std::string file = t.dir / "run.kelp";
    run_result r;
    std::atomic<bool> done{false};
    std::thread run([&] {
        r = run_kelp({"-F", file, "-s", "1", "-c", "6"}, {"KELPDEBUG=1", "KELP_ROOT=" + t.root},
                     t.dir.path, 40);
        done = true;
    });
    // When each snapshot's line appeared.
    std::map<int, double> at;
    auto start = std::chrono::steady_clock::now();
    auto watch_until = [&](int snapshot) {
        return wait_for([&] {
            std::string text = read_file(file);
            for (int n = 1; n <= 6; n++) {
                char tag[32];
                snprintf(tag, sizeof tag, "JFSFILE,T%04d,", n);
                if (!at.count(n) && text.find(tag) != std::string::npos)
                    at[n] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            return at.count(snapshot) > 0 || done;
        }, 30) && at.count(snapshot) > 0;
    };
    bool ok = watch_until(1);
    std::ofstream(control) << "";
    int calls_before = lines_of(log);
    ok = ok && watch_until(3);
    // While it hangs: asked once, a bounded set of helpers and no zombie,
    // no descriptor on a mount point, and a tmpfs can be unmounted.
    int calls_stuck = lines_of(log) - calls_before;
    pid_t kelp = -1;
    for (auto &p : children(getpid()))
        if (p.comm == "kelp")
            kelp = p.pid;
    std::vector<proc_entry> helpers = kelp > 0 ? children(kelp) : std::vector<proc_entry>{};
    std::string held = kelp > 0 ? held_below(kelp, t.m) : "";
    for (auto &h : helpers)
        held += held_below(h.pid, t.m);
    int unmounted = umount(t2.c_str());
    int unmount_error = errno;
    unlink(control.c_str());
    ok = ok && watch_until(4);
    std::ofstream(control) << "";
    ok = ok && watch_until(6);
    run.join();
    double ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(ok) << read_file(file);
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(calls_stuck, 1);
    ASSERT_GT(kelp, 0);
    EXPECT_GE(helpers.size(), 1u);
    EXPECT_LE(helpers.size(), 4u);
    for (auto &h : helpers) {
        EXPECT_EQ(h.comm, "kelp-fs");
        EXPECT_NE(h.state, 'Z') << h.pid;
    }
    EXPECT_EQ(held, "");
    EXPECT_EQ(unmounted, 0) << strerror(unmount_error);
    // On time: a snapshot a second, the first hang costing a quarter of one.
    for (int n = 2; n <= 6; n++)
        EXPECT_LT(at[n] - at[n - 1], 1.8) << "T000" << n;
    EXPECT_LT(ended - at[6], 2.5);

    // kelp is gone with the query still hanging; a helper it killed ends
    // when the query returns, and nothing is left.
    std::vector<proc_entry> left;
    for (auto &p : children(getpid()))
        if (p.pid != daemon)
            left.push_back(p);
    for (auto &p : left)
        EXPECT_EQ(p.comm, "kelp-fs") << p.pid;
    unlink(control.c_str());
    for (auto &p : left)
        EXPECT_TRUE(wait_for([&] { return waitpid(p.pid, nullptr, WNOHANG) == p.pid; }, 5)) << p.pid;

    std::string text = read_file(file);
    jfs_lines j(text);
    EXPECT_EQ(j.problems, "");
    ASSERT_EQ(j.headers.size(), 1u) << text;
    ASSERT_EQ(j.data.size(), 6u) << text;
    const char *fuse_values[] = {"8.0", "", "", "8.0", "", ""};
    for (size_t s = 0; s < 6; s++) {
        SCOPED_TRACE("T000" + std::to_string(s + 1));
        EXPECT_EQ(j.data[s][t1], "25.0");
        EXPECT_EQ(j.data[s][fuse], fuse_values[s]);
    }
}

} // namespace
