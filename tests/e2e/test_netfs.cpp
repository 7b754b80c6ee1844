// The real binary's network, NFS and file-system lines: on this machine, and
// on a fixture tree whose files change between intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/vfs.h>

#include "e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ','))
        out.push_back(f);
    if (!line.empty() && line.back() == ',')
        out.push_back("");
    return out;
}

struct dev_counts {
    std::string name;
    unsigned long long ibytes, ipackets, obytes, opackets;
};

std::vector<dev_counts> read_net_dev()
{
    std::vector<dev_counts> out;
    auto lines = split_lines(read_file("/proc/net/dev"));
    for (size_t i = 2; i < lines.size() && out.size() < 32; i++) {
        std::string l = lines[i];
        std::replace(l.begin(), l.end(), ':', ' ');
        dev_counts d;
        std::stringstream s(l);
        unsigned long long skip;
        s >> d.name >> d.ibytes >> d.ipackets >> skip >> skip >> skip >> skip >> skip >> skip >>
            d.obytes >> d.opackets;
        out.push_back(d);
    }
    return out;
}

// Keeps the loopback interface busy while it lives.
struct loopback_traffic {
    std::atomic<bool> stop{false};
    std::thread t;
    loopback_traffic()
    {
        t = std::thread([this] {
            int rx = socket(AF_INET, SOCK_DGRAM, 0);
            int tx = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            bind(rx, (sockaddr *)&a, sizeof a);
            getsockname(rx, (sockaddr *)&a, &len);
            char buf[1400] = {};
            while (!stop) {
                for (int i = 0; i < 50; i++)
                    sendto(tx, buf, sizeof buf, MSG_DONTWAIT, (sockaddr *)&a, sizeof a);
                while (recv(rx, buf, sizeof buf, MSG_DONTWAIT) > 0) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            close(rx);
            close(tx);
        });
    }
    ~loopback_traffic()
    {
        stop = true;
        t.join();
    }
};

TEST(net_recording, this_machine_interfaces_and_rates_agree_with_proc_net_dev)
{
    scratch_dir dir;
    std::string file = dir / "run.kelp";
    auto before = read_net_dev();
    std::vector<dev_counts> after;
    {
        loopback_traffic traffic;
        run_result r = run_kelp({"-F", file, "-s", "1", "-c", "3"}, {"KELPDEBUG=1", "-KELP_ROOT"},
                                dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        after = read_net_dev();
    }
    std::string text = read_file(file);
    ASSERT_FALSE(before.empty());

    std::string run_name = fields(lines_starting(text, "AAA,runname,")[0])[2];
    std::string header = "NET,Network I/O " + run_name + ",";
    for (auto &d : before)
        header += (d.name.size() < 2 ? d.name + " " : d.name) + "-read-KB/s,";
    for (auto &d : before)
        header += (d.name.size() < 2 ? d.name + " " : d.name) + "-write-KB/s,";
    EXPECT_EQ(lines_starting(text, "NET,Network")[0], header);
    EXPECT_EQ(lines_starting(text, "NETPACKET,Network Packets " + run_name + ",").size(), 1u);

    auto net = lines_starting(text, "NET,T");
    auto packets = lines_starting(text, "NETPACKET,T");
    ASSERT_EQ(net.size(), 3u);
    ASSERT_EQ(packets.size(), 3u);
    size_t n = before.size();
    ASSERT_EQ(after.size(), n) << "an interface came or went during the run";
    size_t lo = n;
    for (size_t i = 0; i < n; i++)
        if (before[i].name == "lo")
            lo = i;
    for (int t = 0; t < 3; t++) {
        auto kb = fields(net[t]);
        auto pk = fields(packets[t]);
        ASSERT_EQ(kb.size(), 2 * n + 3) << net[t];   // tag, tag, values, empty
        ASSERT_EQ(pk.size(), 2 * n + 3) << packets[t];
        EXPECT_EQ(kb.back(), "");
        for (size_t i = 0; i < n; i++) {
            // Each interval is at least a second: a rate never exceeds the whole
            // run's change.
            double in_kb = atof(kb[2 + i].c_str()), out_kb = atof(kb[2 + n + i].c_str());
            double in_pk = atof(pk[2 + i].c_str()), out_pk = atof(pk[2 + n + i].c_str());
            EXPECT_GE(in_kb, 0.0);
            EXPECT_LE(in_kb, (after[i].ibytes - before[i].ibytes) / 1024.0 + 0.05)
                << before[i].name << " " << net[t];
            EXPECT_LE(out_kb, (after[i].obytes - before[i].obytes) / 1024.0 + 0.05)
                << before[i].name;
            EXPECT_LE(in_pk, (double)(after[i].ipackets - before[i].ipackets) + 0.05)
                << before[i].name;
            EXPECT_LE(out_pk, (double)(after[i].opackets - before[i].opackets) + 0.05)
                << before[i].name;
            if (i == lo) {
                // Loopback sends what it receives, and it was kept busy.
                EXPECT_GT(in_kb, 10.0) << net[t];
                EXPECT_GT(in_pk, 10.0) << packets[t];
                EXPECT_NEAR(in_kb, out_kb, in_kb * 0.02 + 0.2) << net[t];
            }
        }
    }
    ASSERT_LT(lo, n) << "no loopback interface";
}

// Mount points of /etc/mtab as the system's reader decodes them.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && isdigit((unsigned char)s[i + 1])) {
            out += (char)std::stoi(s.substr(i + 1, 3), nullptr, 8);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

TEST(jfs_recording, this_machine_real_mounts)
{
    std::vector<std::string> expect;
    for (auto &l : split_lines(read_file("/etc/mtab"))) {
        std::stringstream s(l);
        std::string dev, dir;
        s >> dev >> dir;
        dir = unescape(dir).substr(0, 63);
        if (dir.empty() || dir[0] != '/' || expect.size() >= 128)
            continue;
        if (dir.rfind("/proc", 0) == 0 || dir.rfind("/sys", 0) == 0 ||
            dir.rfind("/dev/pts", 0) == 0)
            continue;
        int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        close(fd);
        expect.push_back(dir);
    }
    ASSERT_NE(std::find(expect.begin(), expect.end(), "/"), expect.end());

    scratch_dir dir;
    run_result r = run_kelp({"-F", "run.kelp", "-s", "1", "-c", "2"}, {"KELPDEBUG=1", "-KELP_ROOT"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "run.kelp");
    std::string host = fields(lines_starting(text, "AAA,host,")[0])[2];
    std::string header = "JFSFILE,JFS Filespace %Used " + host;
    for (auto &m : expect)
        header += "," + m;
    EXPECT_NE(text.find(header + "\n"), std::string::npos) << header;

    struct statfs st;
    ASSERT_EQ(statfs("/", &st), 0);
    double root_used = (double)(st.f_blocks - st.f_bfree) / (double)st.f_blocks * 100.0;
    size_t root = std::find(expect.begin(), expect.end(), "/") - expect.begin();
    auto data = lines_starting(text, "JFSFILE,T");
    ASSERT_EQ(data.size(), 2u);
    for (auto &l : data) {
        auto f = fields(l);
        ASSERT_EQ(f.size(), expect.size() + 2) << l;
        EXPECT_NEAR(atof(f[2 + root].c_str()), root_used, 0.5) << l;
    }
}

// A fixture machine whose /proc/net/dev and NFS files are symlinks the test
// moves between intervals (KELPBUG1 reopens them at every read).
struct changing_tree {
    scratch_dir dir;
    std::string root = dir / "root";
    changing_tree()
    {
        for (auto d : {"/root", "/root/proc", "/root/proc/net", "/root/proc/net/rpc", "/root/etc",
                       "/seq"})
            mkdir((dir.path + d).c_str(), 0755);
        for (auto f : {"stat", "cpuinfo", "meminfo", "vmstat", "loadavg", "uptime", "version"})
            symlink((fixtures + "/basic/proc/" + f).c_str(), (root + "/proc/" + f).c_str());
    }
    void write(const std::string &rel, const std::string &text)
    {
        FILE *f = fopen((dir.path + "/" + rel).c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // Points root/<link> at seq/<target>, in one step.
    void point(const std::string &link, const std::string &target)
    {
        std::string tmp = root + "/" + link + ".new";
        unlink(tmp.c_str());
        symlink((dir.path + "/seq/" + target).c_str(), tmp.c_str());
        rename(tmp.c_str(), (root + "/" + link).c_str());
    }
};

const char *dev_heading =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

std::string dev_line(const char *name, unsigned long long ib, unsigned long long ip,
                     unsigned long long ob, unsigned long long op)
{
    char buf[256];
    snprintf(buf, sizeof buf,
             "%6s: %7llu %7llu    0    0    0     0          0         0 %8llu %7llu    0    0"
             "    0     0       0          0\n",
             name, ib, ip, ob, op);
    return buf;
}

TEST(net_recording, interfaces_wrapping_going_down_and_nfs_kinds_appearing)
{
    changing_tree t;
    std::string lo = dev_line("lo", 5000, 50, 5000, 50);
    t.write("seq/dev0", dev_heading + lo + dev_line("eth0", 1000000, 1000, 2000000, 2000) +
                            dev_line("eth1", 5000000, 5000, 0, 0) + dev_line("eth2", 100, 1, 0, 0));
    // eth0 takes 1 MB in and nothing out; 32-bit counters about to wrap
    t.write("seq/dev1", dev_heading + lo + dev_line("eth0", 4294967000ull, 2000, 2000000, 2000) +
                            dev_line("eth1", 5000000, 5000, 0, 0) + dev_line("eth2", 100, 1, 0, 0));
    // eth0 wrapped; eth1 went down, so eth2 stands where eth1 stood
    t.write("seq/dev2", dev_heading + lo + dev_line("eth0", 100, 2001, 2000000, 2000) +
                            dev_line("eth2", 200, 2, 0, 0));
    t.write("seq/nfs", "net 0 0 0 0\nrpc 10 0 10\nproc3 22 1 2 3\nproc4 35 5\n");
    t.write("seq/nfsd", "rc 0 0 0\nproc3 22 9\nproc4ops 76 1\n");
    t.write("root/etc/mtab", "/dev/vda / ext4 rw 0 0\n"
                             "tmpfs /dev/shm tmpfs rw 0 0\n"
                             "devpts /dev/pts devpts rw 0 0\n"
                             "proc /proc proc rw 0 0\n"
                             "/dev/vdz /no\\040such\\040place ext4 rw 0 0\n");
    t.point("proc/net/dev", "dev0");
    t.point("proc/net/rpc/nfs", "nfs");

    std::string file = t.dir / "run.kelp";
    run_result r;
    std::thread run([&] {
        r = run_kelp({"-F", file, "-s", "2", "-c", "3", "-N"},
                     {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + t.root}, t.dir.path);
    });
    auto seen = [&](const char *what) {
        return wait_for([&] { return read_file(file).find(what) != std::string::npos; }, 20);
    };
    bool ok = seen("NET,Network I/O");
    t.point("proc/net/dev", "dev1");
    ok = ok && seen("NET,T0001");
    t.point("proc/net/dev", "dev2");
    t.point("proc/net/rpc/nfsd", "nfsd");
    run.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.status, 0) << r.err;

    std::string text = read_file(file);
    std::string netpacket = "NETPACKET,Network Packets ";
    size_t at = text.find(netpacket);
    ASSERT_NE(at, std::string::npos);
    std::string run_name = fields(lines_starting(text, "AAA,runname,")[0])[2];
    EXPECT_EQ(text.substr(at, text.find_first_of("\nJ", at + netpacket.size()) - at),
              netpacket + run_name +
                  ",lo-read/s,eth0-read/s,eth1-read/s,eth2-read/s,lo-write/s,eth0-write/s,"
                  "eth1-write/s,eth2-write/s,");

    auto net = lines_starting(text, "NET,T");
    auto packets = lines_starting(text, "NETPACKET,T");
    ASSERT_EQ(net.size(), 3u);
    // The first interval: eth0 took about 4 GB in a second or two, all else idle.
    auto f = fields(net[0]);
    ASSERT_EQ(f.size(), 11u) << net[0];
    double eth0 = atof(f[3].c_str());
    EXPECT_GT(eth0, (4294967000.0 - 1000000) / 1024 / 4) << net[0];
    EXPECT_LT(eth0, (4294967000.0 - 1000000) / 1024 / 0.9) << net[0];
    for (int i : {2, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(f[i], "0.0") << net[0];
    // Wrapped and moved counters give 0.0; three interfaces now, six values.
    EXPECT_EQ(net[1], "NET,T0002,0.0,0.0,0.0,0.0,0.0,0.0,");
    auto p2 = fields(packets[1]);
    ASSERT_EQ(p2.size(), 9u) << packets[1];
    EXPECT_GT(atof(p2[3].c_str()), 0.0) << packets[1];   // eth0 packets still went up
    EXPECT_EQ(p2[4], "0.0") << packets[1];                // eth2 below eth1's count
    EXPECT_EQ(net[2], "NET,T0003,0.0,0.0,0.0,0.0,0.0,0.0,");

    // NFS: the client from the first pass with a header; the server appeared
    // later, so it has data lines and no header.
    EXPECT_EQ(lines_starting(text, "NFSCLIV3,NFS Client v3,null,getattr,").size(), 1u);
    EXPECT_EQ(lines_starting(text, "NFSCLIV4,NFS Client v4,null,read,").size(), 1u);
    EXPECT_EQ(lines_starting(text, "NFSSVRV3,NFS").size(), 0u);
    EXPECT_EQ(lines_starting(text, "NFSCLIV3,T").size(), 3u);
    auto v4 = lines_starting(text, "NFSCLIV4,T0001,,0.0,");
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(fields(v4[0]).size(), 2u + 1 + 35);
    auto server = lines_starting(text, "NFSSVRV3,T");
    ASSERT_EQ(server.size(), 2u);
    EXPECT_EQ(server[0].substr(0, 15), "NFSSVRV3,T0002,");
    EXPECT_EQ(server[1].substr(0, 19), "NFSSVRV3,T0003,0.0,");
    EXPECT_EQ(lines_starting(text, "NFSSVRV4,T").size(), 2u);

    // File systems from the tree's mount table, real mount points asked.
    std::string host = fields(lines_starting(text, "AAA,host,")[0])[2];
    EXPECT_NE(text.find("JFSFILE,JFS Filespace %Used " + host + ",/,/dev/shm\n"),
              std::string::npos);
    auto jfs = lines_starting(text, "JFSFILE,T");
    ASSERT_EQ(jfs.size(), 3u);
    EXPECT_EQ(fields(jfs[0]).size(), 4u) << jfs[0];
}

TEST(net_recording, rrd_form_on_the_fixture_tree)
{
    changing_tree t;
    t.write("seq/dev0", dev_heading + dev_line("lo", 0, 0, 0, 0) + dev_line("a", 0, 0, 0, 0));
    t.write("seq/nfs", "proc3 22 1 2 3\n");
    t.write("root/etc/mtab", "/dev/vda / ext4 rw 0 0\n");
    t.point("proc/net/dev", "dev0");
    t.point("proc/net/rpc/nfs", "nfs");
    std::string file = t.dir / "run.kelp";
    run_result r = run_kelp({"-R", "-F", file, "-s", "1", "-c", "1", "-N"},
                            {"KELPDEBUG=1", "KELP_ROOT=" + t.root}, t.dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(file);
    // The header block is written in rrd mode too; the NFS headers are not.
    EXPECT_EQ(lines_starting(text, "NET,Network I/O").size(), 1u);
    EXPECT_NE(text.find(",a -read-KB/s,lo-write-KB/s,a -write-KB/s,\n"), std::string::npos);
    EXPECT_EQ(lines_starting(text, "NFSCLIV3").size(), 0u);
    for (const char *start : {"rrdtool update net.rrd ", "rrdtool update netpacket.rrd ",
                              "rrdtool update nfscliv3.rrd ", "rrdtool update jfsfile.rrd "}) {
        auto l = lines_starting(text, start);
        ASSERT_EQ(l.size(), 1u) << start;
        EXPECT_EQ(l[0].find(','), std::string::npos) << l[0];
    }
    auto net = lines_starting(text, "rrdtool update net.rrd ")[0];
    EXPECT_EQ(net.substr(net.find(':')), ":0.0:0.0:0.0:0.0");
    auto nfs = lines_starting(text, "rrdtool update nfscliv3.rrd ")[0];
    EXPECT_EQ(std::count(nfs.begin(), nfs.end(), ':'), 22);
}

} // namespace
