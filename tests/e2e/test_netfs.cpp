// The real binary's network, NFS and file-system lines: on this machine, and
// on a fixture tree whose files change between intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/vfs.h>

#include "e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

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

// The mount points of /etc/mtab kelp can be expected to name.
std::vector<std::string> real_mounts()
{
    std::vector<std::string> out;
    for (auto &l : split_lines(read_file("/etc/mtab"))) {
        std::stringstream s(l);
        std::string dev, dir;
        s >> dev >> dir;
        dir = unescape(dir).substr(0, 63);
        if (dir.empty() || dir[0] != '/' || out.size() >= 128)
            continue;
        if (dir.rfind("/proc", 0) == 0 || dir.rfind("/sys", 0) == 0 ||
            dir.rfind("/dev/pts", 0) == 0)
            continue;
        int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        close(fd);
        out.push_back(dir);
    }
    return out;
}

// Other tests mount and unmount while this one runs: only the mounts there
// before and after the run must be named, in the table's order.
TEST(jfs_recording, this_machine_real_mounts)
{
    std::vector<std::string> before = real_mounts();
    ASSERT_NE(std::find(before.begin(), before.end(), "/"), before.end());

    scratch_dir dir;
    run_result r = run_kelp({"-F", "run.kelp", "-s", "1", "-c", "2"}, {"KELPDEBUG=1", "-KELP_ROOT"},
                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> after = real_mounts();
    std::vector<std::string> stable;
    for (auto &m : before)
        if (std::find(after.begin(), after.end(), m) != after.end())
            stable.push_back(m);

    std::string text = read_file(dir / "run.kelp");
    std::string host = fields(lines_starting(text, "AAA,host,")[0])[2];
    std::string prefix = "JFSFILE,JFS Filespace %Used " + host;
    auto headers = lines_starting(text, prefix);
    ASSERT_FALSE(headers.empty());
    auto named = fields(headers.back());
    named.erase(named.begin(), named.begin() + 2);
    size_t at = 0;
    for (auto &m : stable) {
        auto it = std::find(named.begin() + (long)at, named.end(), m);
        ASSERT_NE(it, named.end()) << m << " missing or out of order in " << headers.back();
        at = (size_t)(it - named.begin());
    }

    struct statfs st;
    ASSERT_EQ(statfs("/", &st), 0);
    double root_used = (double)(st.f_blocks - st.f_bfree) / (double)st.f_blocks * 100.0;
    size_t root = std::find(named.begin(), named.end(), "/") - named.begin();
    auto data = lines_starting(text, "JFSFILE,T");
    ASSERT_EQ(data.size(), 2u);
    for (auto &l : data) {
        auto f = fields(l);
        ASSERT_LE(f.size(), named.size() + 2) << l;
        ASSERT_GT(f.size(), root + 2) << l;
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

// A recording's NET, NETPACKET and NFS lines read as a user's tool reads
// them: each data line's values under the names of its tag's latest header
// line before it. Faults found on the way are listed.
struct named_values {
    // snapshot tag -> line tag -> column name -> value ("" absent); a name
    // missing from the map is a trailing column the line does not carry
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> at;
    std::map<std::string, std::vector<std::vector<std::string>>> headers;   // by tag, in order
    std::vector<std::string> faults;
    const std::string *value(const std::string &snap, const std::string &tag,
                             const std::string &name) const
    {
        auto s = at.find(snap);
        if (s == at.end())
            return nullptr;
        auto t = s->second.find(tag);
        if (t == s->second.end())
            return nullptr;
        auto v = t->second.find(name);
        return v == t->second.end() ? nullptr : &v->second;
    }
};

bool is_snapshot_tag(const std::string &f)
{
    return f.size() >= 5 && f[0] == 'T' &&
           std::all_of(f.begin() + 1, f.end(), [](char c) { return isdigit((unsigned char)c); });
}

named_values by_name(const std::string &text)
{
    named_values nv;
    for (auto &l : split_lines(text)) {
        auto f = fields(l);
        if (f.size() < 2)
            continue;
        const std::string &tag = f[0];
        if (tag != "NET" && tag != "NETPACKET" && tag.rfind("NFS", 0) != 0)
            continue;
        if (!is_snapshot_tag(f[1])) {
            auto &h = nv.headers[tag];
            if (!h.empty()) {
                const auto &before = h.back();
                if (f.size() < before.size() ||
                    !std::equal(before.begin() + 2, before.end() - (before.back().empty() ? 1 : 0),
                                f.begin() + 2))
                    nv.faults.push_back("header not a prefix of the one before: " + l);
            }
            h.push_back(f);
            continue;
        }
        auto h = nv.headers.find(tag);
        if (h == nv.headers.end()) {
            nv.faults.push_back("data line before any header: " + l);
            continue;
        }
        const auto &names = h->second.back();
        // The version 4 NFS lines carry one empty field after the tag.
        size_t shift = tag == "NFSCLIV4" || tag == "NFSSVRV4" ? 1 : 0;
        if (shift && (f.size() < 3 || !f[2].empty()))
            nv.faults.push_back("no empty field after the tag: " + l);
        if (f.size() > names.size() + shift)
            nv.faults.push_back("more fields than the latest header: " + l);
        auto &m = nv.at[f[1]][tag];
        for (size_t i = 2 + shift; i < f.size() && i - shift < names.size(); i++)
            m[names[i - shift]] = f[i];
    }
    return nv;
}

TEST(net_recording, interfaces_by_name_through_wraps_removals_additions_and_a_late_nfs_kind)
{
    changing_tree t;
    std::string lo = dev_line("lo", 5000, 50, 5000, 50);
    t.write("seq/dev0", dev_heading + lo + dev_line("eth0", 1000000, 1000, 2000000, 2000) +
                            dev_line("eth1", 5000000, 5000, 0, 0) + dev_line("eth2", 100, 1, 0, 0));
    // eth0 takes about 4 GB in and nothing out; 32-bit counters about to wrap
    t.write("seq/dev1", dev_heading + lo + dev_line("eth0", 4294967000ull, 2000, 2000000, 2000) +
                            dev_line("eth1", 5000000, 5000, 0, 0) + dev_line("eth2", 100, 1, 0, 0));
    // eth0 wrapped; eth1 removed; veth7 added ahead of the others; eth2 takes 20 KB
    t.write("seq/dev2", dev_heading + dev_line("veth7", 777777, 7, 0, 0) + lo +
                            dev_line("eth0", 100, 2001, 2000000, 2000) +
                            dev_line("eth2", 20580, 21, 0, 0));
    // eth1 back, with counts of its own; veth7 takes 20 KB
    t.write("seq/dev3", dev_heading + dev_line("veth7", 798257, 27, 0, 0) + lo +
                            dev_line("eth0", 100, 2001, 2000000, 2000) +
                            dev_line("eth2", 20580, 21, 0, 0) + dev_line("eth1", 9999999, 9, 0, 0));
    t.write("seq/nfs", "net 0 0 0 0\nrpc 10 0 10\nproc3 22 1 2 3\nproc4 35 5\n");
    t.write("seq/nfsd0", "rc 0 0 0\nproc3 22 9 70000\nproc4ops 76 1\n");
    t.write("seq/nfsd1", "rc 0 0 0\nproc3 22 9 70400\nproc4ops 76 1\n");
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
        r = run_kelp({"-F", file, "-s", "2", "-c", "4", "-N"},
                     {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + t.root}, t.dir.path);
    });
    auto seen = [&](const char *what) {
        return wait_for([&] { return read_file(file).find(what) != std::string::npos; }, 20);
    };
    bool ok = seen("NET,Network I/O");
    t.point("proc/net/dev", "dev1");
    ok = ok && seen("NET,T0001");
    t.point("proc/net/dev", "dev2");
    ok = ok && seen("NET,T0002");
    // The NFS server appears in the third snapshot.
    t.point("proc/net/dev", "dev3");
    t.point("proc/net/rpc/nfsd", "nfsd0");
    ok = ok && seen("NET,T0003");
    t.point("proc/net/rpc/nfsd", "nfsd1");
    run.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.status, 0) << r.err;

    std::string text = read_file(file);
    named_values nv = by_name(text);
    EXPECT_TRUE(nv.faults.empty()) << nv.faults[0];
    std::string run_name = fields(lines_starting(text, "AAA,runname,")[0])[2];
    // The start-up interfaces' reads, then their writes; veth7 once it came.
    ASSERT_EQ(nv.headers["NETPACKET"].size(), 2u);
    EXPECT_EQ(lines_starting(text, "NETPACKET,Network")[1],
              "NETPACKET,Network Packets " + run_name +
                  ",lo-read/s,eth0-read/s,eth1-read/s,eth2-read/s,lo-write/s,eth0-write/s,"
                  "eth1-write/s,eth2-write/s,veth7-read/s,veth7-write/s,");
    ASSERT_EQ(nv.headers["NET"].size(), 2u);
    // Written again in the snapshot that first carries veth7, before its lines.
    size_t again = text.find("NET,Network I/O", text.find("ZZZZ,T0002"));
    EXPECT_LT(again, text.find("NET,T0002"));
    EXPECT_GT(again, text.find("NET,T0001"));

    auto kb = [&](const char *snap, const std::string &name) {
        const std::string *v = nv.value(snap, "NET", name);
        return v ? *v : std::string("(none)");
    };
    // T0001: eth0 took about 4 GB in a second or two, all else idle.
    double eth0 = atof(kb("T0001", "eth0-read-KB/s").c_str());
    EXPECT_GT(eth0, (4294967000.0 - 1000000) / 1024 / 4);
    EXPECT_LT(eth0, (4294967000.0 - 1000000) / 1024 / 0.9);
    for (auto n : {"lo-read-KB/s", "eth1-read-KB/s", "eth2-read-KB/s", "eth0-write-KB/s"})
        EXPECT_EQ(kb("T0001", n), "0.0") << n;
    // T0002: eth0 wrapped (no rate), eth1 gone (empty), veth7 new (no rate),
    // eth2 its own 20 KB over about 2 s.
    EXPECT_EQ(kb("T0002", "eth0-read-KB/s"), "0.0");
    EXPECT_EQ(kb("T0002", "eth1-read-KB/s"), "");
    EXPECT_EQ(kb("T0002", "eth1-write-KB/s"), "");
    EXPECT_EQ(kb("T0002", "veth7-read-KB/s"), "0.0");
    EXPECT_NEAR(atof(kb("T0002", "eth2-read-KB/s").c_str()), 10.0, 0.5);
    EXPECT_EQ(*nv.value("T0002", "NETPACKET", "eth1-read/s"), "");
    // T0003: eth1 back without a rate; veth7's own 20 KB.
    EXPECT_EQ(kb("T0003", "eth1-read-KB/s"), "0.0");
    EXPECT_NEAR(atof(kb("T0003", "veth7-read-KB/s").c_str()), 10.0, 0.5);
    EXPECT_EQ(kb("T0003", "eth2-read-KB/s"), "0.0");
    EXPECT_EQ(kb("T0004", "veth7-read-KB/s"), "0.0");

    // NFS: the client from the first pass; the server from the third snapshot,
    // its header lines just before its first data lines, its first interval
    // without a rate, then 400 getattr calls over about 2 s.
    EXPECT_EQ(nv.headers["NFSCLIV3"].size(), 1u);
    EXPECT_EQ(nv.headers["NFSCLIV4"].size(), 1u);
    ASSERT_EQ(nv.headers["NFSSVRV3"].size(), 1u);
    ASSERT_EQ(nv.headers["NFSSVRV4"].size(), 1u);
    size_t svr_header = text.find("NFSSVRV3,NFS Server v3,null,getattr,");
    EXPECT_GT(svr_header, text.find("ZZZZ,T0003"));
    EXPECT_LT(svr_header, text.find("NFSSVRV3,T0003"));
    EXPECT_EQ(nv.value("T0002", "NFSSVRV3", "getattr"), nullptr);
    EXPECT_EQ(*nv.value("T0003", "NFSSVRV3", "getattr"), "0.0");
    EXPECT_EQ(*nv.value("T0003", "NFSSVRV3", "null"), "0.0");
    EXPECT_NEAR(atof(nv.value("T0004", "NFSSVRV3", "getattr")->c_str()), 200.0, 10.0);
    EXPECT_EQ(*nv.value("T0004", "NFSSVRV4", "op0-unused"), "0.0");
    EXPECT_EQ(*nv.value("T0001", "NFSCLIV4", "null"), "0.0");
    EXPECT_EQ(lines_starting(text, "NFSCLIV3,T").size(), 4u);

    // File systems from the tree's mount table, real mount points asked.
    std::string host = fields(lines_starting(text, "AAA,host,")[0])[2];
    EXPECT_NE(text.find("JFSFILE,JFS Filespace %Used " + host + ",/,/dev/shm\n"),
              std::string::npos);
    auto jfs = lines_starting(text, "JFSFILE,T");
    ASSERT_EQ(jfs.size(), 4u);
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

TEST(net_recording, net_dev_missing_in_one_snapshot_repeats_then_gives_the_true_rate)
{
    changing_tree t;
    t.write("root/etc/mtab", "/dev/vda / ext4 rw 0 0\n");
    t.write("seq/a", dev_heading + dev_line("eth0", 0, 0, 0, 0));
    t.write("seq/b", dev_heading + dev_line("eth0", 1048576, 1000, 0, 0));
    t.write("seq/c", dev_heading + dev_line("eth0", 9437184, 9000, 0, 0));   // 8 MB more
    t.point("proc/net/dev", "a");
    std::string file = t.dir / "run.kelp";
    run_result r;
    std::thread run([&] {
        r = run_kelp({"-F", file, "-s", "2", "-c", "4"},
                     {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + t.root}, t.dir.path);
    });
    auto seen = [&](const char *what) {
        return wait_for([&] { return read_file(file).find(what) != std::string::npos; }, 20);
    };
    bool ok = seen("NET,Network I/O");
    t.point("proc/net/dev", "b");
    ok = ok && seen("NET,T0001");
    t.point("proc/net/dev", "none");   // a dangling link: the file cannot be opened
    ok = ok && seen("NET,T0002");
    t.point("proc/net/dev", "c");
    run.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.status, 0) << r.err;
    named_values nv = by_name(read_file(file));
    EXPECT_TRUE(nv.faults.empty()) << nv.faults[0];
    auto value = [&](const char *snap, const char *tag, const char *name) {
        const std::string *v = nv.value(snap, tag, name);
        return v ? *v : std::string("(none)");
    };
    // The missing interval repeats the last values: no rate, nothing absent.
    EXPECT_EQ(value("T0002", "NET", "eth0-read-KB/s"), "0.0");
    EXPECT_EQ(value("T0002", "NETPACKET", "eth0-read/s"), "0.0");
    // The next divides the 8 MB by the 4 s since the last good reading (a
    // single interval's 2 s would give 4096).
    double kb = atof(value("T0003", "NET", "eth0-read-KB/s").c_str());
    EXPECT_GT(kb, 2048.0 * 0.95);
    EXPECT_LT(kb, 2048.0 * 1.01);
    double pk = atof(value("T0003", "NETPACKET", "eth0-read/s").c_str());
    EXPECT_GT(pk, 2000.0 * 0.95);
    EXPECT_LT(pk, 2000.0 * 1.01);
    EXPECT_EQ(value("T0004", "NET", "eth0-read-KB/s"), "0.0");
}

TEST(net_recording, the_first_interval_rate_is_true_within_one_percent)
{
    changing_tree t;
    t.write("root/etc/mtab", "/dev/vda / ext4 rw 0 0\n");
    // Counters that move at 1 MB and 1000 packets a second, rewritten every
    // millisecond.
    std::atomic<bool> stop{false};
    std::string dev = t.root + "/proc/net/dev";
    auto write_now = [&](double secs) {
        std::string text = dev_heading + dev_line("eth0", 5000000000ull + (unsigned long long)(secs * 1048576.0),
                                                  (unsigned long long)(secs * 1000.0), 0, 0);
        std::string tmp = dev + ".gen";
        FILE *f = fopen(tmp.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        rename(tmp.c_str(), dev.c_str());
    };
    auto t0 = std::chrono::steady_clock::now();
    write_now(0.0);
    std::thread gen([&] {
        while (!stop) {
            write_now(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::string file = t.dir / "run.kelp";
    run_result r = run_kelp({"-F", file, "-s", "1", "-c", "2"},
                            {"KELPDEBUG=1", "KELPBUG1=1", "KELP_ROOT=" + t.root}, t.dir.path);
    stop = true;
    gen.join();
    ASSERT_EQ(r.status, 0) << r.err;
    named_values nv = by_name(read_file(file));
    for (const char *snap : {"T0001", "T0002"}) {
        const std::string *kb = nv.value(snap, "NET", "eth0-read-KB/s");
        const std::string *pk = nv.value(snap, "NETPACKET", "eth0-read/s");
        ASSERT_TRUE(kb && pk) << snap;
        EXPECT_NEAR(atof(kb->c_str()), 1024.0, 10.24) << snap;
        EXPECT_NEAR(atof(pk->c_str()), 1000.0, 10.0) << snap;
    }
}

// Runs a command through the shell; true when it succeeded.
bool sh(const std::string &cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(net_machine, veth_pairs_in_a_namespace_of_the_test_created_and_deleted_while_recording)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make network namespaces";
    std::string a = "kelp-e2e-" + std::to_string(getpid()) + "-a";
    std::string b = "kelp-e2e-" + std::to_string(getpid()) + "-b";
    if (!sh("ip netns add " + a))
        GTEST_SKIP() << "cannot make a network namespace (ip netns add failed)";
    struct cleanup {
        std::string a, b;
        ~cleanup()
        {
            sh("ip netns del " + a);
            sh("ip netns del " + b);
        }
    } gone{a, b};
    ASSERT_TRUE(sh("ip netns add " + b));
    // va0 in the test's namespace, its peer in the other; both stay down.
    if (!sh("ip -n " + a + " link add va0 type veth peer name vb0 netns " + b))
        GTEST_SKIP() << "cannot make a veth pair (no veth support?)";
    int ns = open(("/run/netns/" + a).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ns, 0);

    scratch_dir dir;
    std::string file = dir / "run.kelp";
    run_result r;
    std::thread run([&] {
        // kelp inherits this thread's network namespace, and reads its /proc/net/dev.
        if (setns(ns, CLONE_NEWNET) != 0)
            return;
        r = run_kelp({"-F", file, "-s", "1", "-c", "7"}, {"KELPDEBUG=1", "-KELP_ROOT"}, dir.path);
    });
    std::string step;   // the step that failed, for the message
    auto seen = [&](const char *what, int seconds = 20) {
        step = what;
        return wait_for([&] { return read_file(file).find(what) != std::string::npos; }, seconds);
    };
    auto do_sh = [&](const std::string &cmd) {
        step = cmd;
        return sh(cmd);
    };
    // The start may take the whole capture limit (30 s) on a loaded machine.
    bool ok = seen("NET,T0001", 45);
    // A second pair, up with addresses, carrying traffic from the other side.
    ok = ok && do_sh("ip -n " + a + " link add va1 type veth peer name vb1 netns " + b) &&
         do_sh("ip -n " + a + " addr add 10.201.7.1/24 dev va1") &&
         do_sh("ip -n " + a + " link set va1 up") &&
         do_sh("ip -n " + b + " addr add 10.201.7.2/24 dev vb1") &&
         do_sh("ip -n " + b + " link set vb1 up");
    ok = ok && seen("NET,T0003");
    ok = ok && do_sh("ip netns exec " + b +
                     " bash -c 'for i in $(seq 400); do printf \"%1000s\" x > /dev/udp/10.201.7.1/9; "
                     "done'");
    ok = ok && seen("NET,T0005");
    ok = ok && do_sh("ip -n " + a + " link del va0");
    run.join();
    close(ns);
    std::string text = read_file(file);
    ASSERT_TRUE(ok) << "failed at: " << step << "\n" << r.err << text.substr(0, 4000);
    ASSERT_EQ(r.status, 0) << r.err;

    named_values nv = by_name(text);
    EXPECT_TRUE(nv.faults.empty()) << nv.faults[0];
    auto &headers = nv.headers["NET"];
    ASSERT_EQ(headers.size(), 2u) << text;
    EXPECT_EQ(std::vector<std::string>(headers[0].begin() + 2, headers[0].end()),
              (std::vector<std::string>{"lo-read-KB/s", "va0-read-KB/s", "lo-write-KB/s",
                                        "va0-write-KB/s", ""}));
    EXPECT_EQ(std::vector<std::string>(headers[1].begin() + 6, headers[1].end()),
              (std::vector<std::string>{"va1-read-KB/s", "va1-write-KB/s", ""}));
    std::string first, gone_at;
    double top = 0.0;
    for (int i = 1; i <= 7; i++) {
        char snap[8];
        snprintf(snap, sizeof snap, "T%04d", i);
        const std::string *lo = nv.value(snap, "NET", "lo-read-KB/s");
        const std::string *va0 = nv.value(snap, "NET", "va0-read-KB/s");
        const std::string *va1 = nv.value(snap, "NET", "va1-read-KB/s");
        ASSERT_TRUE(lo && va0) << snap;
        EXPECT_EQ(*lo, "0.0") << snap;   // down in a new namespace: never any traffic
        if (va0->empty() && gone_at.empty())
            gone_at = snap;
        if (!gone_at.empty())
            EXPECT_EQ(*va0, "") << snap;
        else
            EXPECT_EQ(*va0, "0.0") << snap;
        if (va1 && first.empty()) {
            first = snap;
            EXPECT_EQ(*va1, "0.0") << snap;   // no rate in its first interval
        } else if (va1) {
            top = std::max(top, atof(va1->c_str()));
        }
    }
    EXPECT_FALSE(first.empty()) << "va1 never recorded";
    EXPECT_FALSE(gone_at.empty()) << "va0 never went";
    // About 400 KB came in within a second or two: under va1's name only.
    EXPECT_GT(top, 150.0);
}

} // namespace
