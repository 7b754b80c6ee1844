// Recordings by the real binary on partition fixture trees and on this machine:
// the LPAR, MEM, MEMZMS, HUGEPAGES and VM lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "e2e_util.h"

namespace {

// Runs kelp on a chosen root and checks the text of the recording it leaves, picking lines by
// prefix and values by field index. Most tests get that text from record(), which does one
// complete run in its own scratch directory. Where a test needs a mix of fixtures, link_tree
// builds a root of symlinks and hands its path over through KELP_ROOT. The counters test runs kelp
// on a second thread instead, so that it can re-point those links between two snapshots.
const std::string fixtures = KELP_FIXTURES;

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string f;
    // Empty fields in the middle are kept, but a trailing comma adds none: "a,,b," gives "a", ""
    // and "b".
    while (std::getline(s, f, ','))
        out.push_back(f);
    return out;
}

// Only names listed here are ever linked; a key of `from` that is not among them has no effect.
const char *const proc_files[] = {"stat", "cpuinfo", "meminfo", "vmstat",
                                  "uptime", "loadavg", "version", "ppc64/lparcfg"};

// A tree of symlinks to the files of fixture `base`; `from` names another
// fixture tree for some files, or "" to leave a file out.
struct link_tree {
    scratch_dir dir;
    std::string root;
    link_tree(const std::string &base, const std::map<std::string, std::string> &from = {})
    {
        root = dir / "root";
        // Parents come first, as mkdir makes one level at a time.
        mkdir(root.c_str(), 0755);
        mkdir((root + "/proc").c_str(), 0755);
        mkdir((root + "/proc/ppc64").c_str(), 0755);
        for (const char *f : proc_files) {
            // With {"vmstat", ""} the tree name is empty and no link is made; with
            // {"ppc64/lparcfg", "lpar_nomode"} that one file comes from lpar_nomode and the others
            // from `base`.
            auto o = from.find(f);
            std::string tree = o == from.end() ? base : o->second;
            if (!tree.empty())
                point(f, tree);
        }
    }
    // Re-points proc/<file> at the file of fixture `tree`, in one rename.
    void point(const std::string &file, const std::string &tree)
    {
        std::string link = root + "/proc/" + file;
        // The new link is made beside the old one and renamed over it, so a reader finds either
        // the old target or the new one, never a missing file.
        std::string tmp = link + ".new";
        // symlink fails on a name that exists, so a leftover must go first.
        unlink(tmp.c_str());
        if (symlink((fixtures + "/" + tree + "/proc/" + file).c_str(), tmp.c_str()) != 0 ||
            rename(tmp.c_str(), link.c_str()) != 0)
            ADD_FAILURE() << "cannot link " << link;
    }
    std::string env() const { return "KELP_ROOT=" + root; }
};

std::string record(const std::string &root_env, const std::vector<std::string> &extra = {},
                   int snapshots = 2)
{
    scratch_dir dir;
    std::vector<std::string> args = {"-F", dir / "f.kelp", "-s", "1", "-c",
                                     std::to_string(snapshots)};
    // Extra options go ahead of the standard ones.
    args.insert(args.begin(), extra.begin(), extra.end());
    run_result r = run_kelp(args, {"KELPDEBUG=1", root_env}, dir.path);
    // A fatal ASSERT needs a void function, so a failed run is noted here and the caller still
    // gets whatever text was written.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir / "f.kelp");
}

std::string host_of(const std::string &text)
{
    auto aaa = lines_starting(text, "AAA,host,");
    // 9 is the length of "AAA,host,". Without such a line the result is "", which callers must
    // check for.
    return aaa.empty() ? "" : aaa[0].substr(9);
}

// Index of the first line beginning with `prefix`, or -1.
int index_of(const std::vector<std::string> &lines, const std::string &prefix)
{
    // rfind from position 0 can match only at the start of the line.
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].rfind(prefix, 0) == 0)
            return (int)i;
    return -1;
}

TEST(partition_recording, shared_partition_with_cmo_and_huge_pages)
{
    std::string text = record("KELP_ROOT=" + fixtures + "/lpar_shared");
    auto lines = split_lines(text);
    EXPECT_NE(text.find("\nAAA,cpus,2,8\n"), std::string::npos);   // 8 CPUs at SMT-4

    // The host name is taken from the recording itself, so the header check holds on whichever
    // machine runs the test.
    std::string host = host_of(text);
    ASSERT_FALSE(host.empty());
    auto lpar_head = lines_starting(text, "LPAR,Shared CPU LPAR Stats ");
    ASSERT_EQ(lpar_head.size(), 1u);
    EXPECT_EQ(fields(lpar_head[0])[1], "Shared CPU LPAR Stats " + host);
    auto lpar = lines_starting(text, "LPAR,T");
    ASSERT_EQ(lpar.size(), 2u);
    // The fixture files stay the same during the run, so both snapshots must show the same values.
    for (auto &l : lpar) {
        auto f = fields(l);
        ASSERT_EQ(f.size(), 21u) << l;
        EXPECT_EQ(f[2], " 0.000000") << "purr did not move";
        EXPECT_EQ(f[12], "8");                 // logical CPUs
        EXPECT_EQ(f[20], "2000000000000");     // pool idle time, cumulative
    }

    EXPECT_EQ(lines_starting(text, "MEMZMS,ZMS ").size(), 1u);
    EXPECT_EQ(lines_starting(text, "MEMZMS,T0002,3,128,0.0,0.000,0,0,0,4096.0,4,16384,1024").size(),
              1u);
    // The comparison is on text, so the sign of "-0.0" counts too.
    EXPECT_EQ(lines_starting(text, "MEM,T0001,7936.0,-0.0,-0.0,4096.0,1984.0,-0.0,-0.0,0.0,-0.0,"
                                   "3072.0,3584.0,-1.0,200.0,1.0,1536.0")
                  .size(),
              1u);

    int huge_head = index_of(lines, "HUGEPAGES,Huge Page Use ");
    // Must be fatal: -1 would make the next line look at lines[0].
    ASSERT_GE(huge_head, 0);
    EXPECT_EQ(lines[huge_head + 1], "HUGEPAGES,T0001,10,4,16.0");
    // One header and a line for each of the two snapshots.
    EXPECT_EQ(lines_starting(text, "HUGEPAGES,").size(), 3u);

    int vm_head = index_of(lines, "VM,Paging and Virtual Memory,nr_dirty,");
    ASSERT_GE(vm_head, 0);
    EXPECT_EQ(lines[vm_head + 1].rfind("VM,T0001,79305,0,0,563,3381,34476,0,", 0), 0u)
        << lines[vm_head + 1];
    // The prefix above pins the first seven values; this count covers the rest of the line: tag,
    // snapshot and 37 values.
    EXPECT_EQ(fields(lines[vm_head + 1]).size(), 39u);
}

TEST(partition_recording, dedicated_partition_and_old_kernel_files)
{
    std::string text = record("KELP_ROOT=" + fixtures + "/lpar_dedicated");
    EXPECT_NE(text.find("\nAAA,cpus,4,4\n"), std::string::npos);
    // These searches cover the whole text, so a header alone would fail them as well.
    EXPECT_EQ(text.find("LPAR,"), std::string::npos);
    EXPECT_EQ(text.find("MEMZMS"), std::string::npos);
    EXPECT_EQ(text.find("HUGEPAGES"), std::string::npos);
    EXPECT_EQ(lines_starting(text, "MEM,T0001,4096.0,3072.0,1024.0,2048.0,1024.0,512.0,512.0,"
                                   "1536.0,0.0,1536.0,2048.0,-1.0,128.0,0.0,768.0")
                  .size(),
              1u)
        << text;
    EXPECT_EQ(lines_starting(text, "VM,T0002,256,0,0,2048,65536,25600,0,").size(), 1u);
}

TEST(partition_recording, without_mode_key_header_but_no_lines)
{
    link_tree t("lpar_shared", {{"ppc64/lparcfg", "lpar_nomode"}});
    std::string text = record(t.env());
    EXPECT_EQ(lines_starting(text, "LPAR,Shared CPU LPAR Stats ").size(), 1u);
    EXPECT_EQ(lines_starting(text, "LPAR,T").size(), 0u);
}

TEST(partition_recording, no_partition_file_and_no_vmstat)
{
    link_tree t("lpar_shared", {{"ppc64/lparcfg", ""}, {"vmstat", ""}});
    std::string text = record(t.env());
    EXPECT_NE(text.find("\nAAA,cpus,8,8\n"), std::string::npos);   // no SMT mode to divide by
    EXPECT_EQ(text.find("LPAR"), std::string::npos);
    EXPECT_EQ(text.find("MEMZMS"), std::string::npos);
    // The leading newline ties the match to the start of a line.
    EXPECT_EQ(text.find("\nVM,"), std::string::npos);
    EXPECT_EQ(lines_starting(text, "MEM,T").size(), 2u);
}

TEST(partition_recording, rrd_mode)
{
    std::string text = record("KELP_ROOT=" + fixtures + "/lpar_shared", {"-R"});
    EXPECT_EQ(lines_starting(text, "MEMZMS,ZMS ").size(), 1u);   // headers in both forms
    // Present epoch seconds begin with 1, so this prefix finds data lines and passes over the
    // header.
    EXPECT_EQ(lines_starting(text, "MEMZMS,1").size(), 0u);
    EXPECT_EQ(lines_starting(text, "rrdtool update mem.rrd ").size(), 2u);
    EXPECT_EQ(lines_starting(text, "MEM,1").size(), 0u);
    auto lpar = lines_starting(text, "LPAR,1");
    EXPECT_EQ(lpar.size(), 2u) << "no rrd form: epoch seconds for the tag";
    EXPECT_EQ(lines_starting(text, "HUGEPAGES,1").size(), 2u);
    auto lines = split_lines(text);
    int vm_head = index_of(lines, "VM,Paging and Virtual Memory,");
    ASSERT_GE(vm_head, 0);
    EXPECT_EQ(lines[vm_head + 1].rfind("rrdtool update vm.rrd ", 0), 0u);
    EXPECT_EQ(lines_starting(text, "rrdtool update vm.rrd ").size(), 2u);
}

TEST(partition_recording, counters_move_between_snapshots)
{
    // Huge pages appear, purr and the vmstat counters move after the first snapshot.
    link_tree t("lpar_shared", {{"meminfo", "lpar_dedicated"}});
    scratch_dir dir;
    std::string file = dir / "f.kelp";
    run_result r;
    std::thread run([&] {
        // KELPBUG1 makes kelp reopen its files at every read; a file held open would not follow a
        // re-pointed link.
        r = run_kelp({"-F", file, "-s", "2", "-c", "2"}, {"KELPDEBUG=1", "KELPBUG1=1", t.env()},
                     dir.path);
    });
    // Waits for the newline that ends the first VM line, not just for its start. The 2 s interval
    // then leaves time to move all three links before the second snapshot.
    bool first = wait_for([&] {
        std::string s = read_file(file);
        size_t at = s.find("\nVM,T0001,");
        return at != std::string::npos && s.find('\n', at + 1) != std::string::npos;
    });
    t.point("ppc64/lparcfg", "lpar_shared_next");
    t.point("vmstat", "lpar_shared_next");
    t.point("meminfo", "lpar_shared");
    // Join before any ASSERT: returning early with a joinable thread would end the process, and
    // `r` may be read only once the thread is done.
    run.join();
    ASSERT_TRUE(first);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(file);
    auto lines = split_lines(text);

    auto lpar = lines_starting(text, "LPAR,T");
    ASSERT_EQ(lpar.size(), 2u);
    EXPECT_EQ(fields(lpar[0])[2], " 0.000000");
    // 0.8 timebase-seconds of purr over an interval of about 2 s.
    double phys = atof(fields(lpar[1])[2].c_str());
    // 0.8 / 2 s is 0.4, the ceiling, since an interval is not shorter than asked; 0.3 allows it to
    // stretch to about 2.7 s.
    EXPECT_GT(phys, 0.3) << lpar[1];
    EXPECT_LE(phys, 0.4) << lpar[1];
    // Cumulative, so the new reading appears as it stands, not as a change or a rate.
    EXPECT_EQ(fields(lpar[1])[20], "2001024000000");

    EXPECT_EQ(lines_starting(text, "HUGEPAGES,T0001").size(), 0u);
    int huge_head = index_of(lines, "HUGEPAGES,Huge Page Use ");
    ASSERT_GE(huge_head, 0);
    // The header comes right before the first data line, here in the second snapshot.
    EXPECT_EQ(lines[huge_head + 1], "HUGEPAGES,T0002,10,4,16.0");

    auto vm = lines_starting(text, "VM,T0002,");
    ASSERT_EQ(vm.size(), 1u);
    EXPECT_EQ(vm[0], "VM,T0002,80000,0,0,563,3381,34476,100,0,0,0,0,0,0,5000,7,0,0,0,0,0,0,-17,"
                     "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    auto zms = lines_starting(text, "MEMZMS,T0002,3,128,");
    ASSERT_EQ(zms.size(), 1u);
    // 300 / 2 s is 150; the limit of 100 tolerates an interval of up to 3 s.
    EXPECT_GT(atof(fields(zms[0])[4].c_str()), 100.0) << "300 page-ins in about 2 s";
}

// Value of a /proc/meminfo key of this machine, in KB.
long long meminfo_kb(const std::string &key)
{
    for (auto &l : split_lines(read_file("/proc/meminfo")))
        if (l.rfind(key + ":", 0) == 0)
            return atoll(l.c_str() + key.size() + 1);
    return -1;
}

TEST(partition_recording, this_machine)
{
    std::string text = record("-KELP_ROOT");
    auto mem = lines_starting(text, "MEM,T0001,");
    ASSERT_EQ(mem.size(), 1u);
    auto f = fields(mem[0]);
    ASSERT_EQ(f.size(), 17u);
    char total[32], swap[32];
    // Formatted with one decimal, as in the recording, so the fields can be compared as text.
    snprintf(total, sizeof total, "%.1f", meminfo_kb("MemTotal") / 1024.0);
    snprintf(swap, sizeof swap, "%.1f", meminfo_kb("SwapTotal") / 1024.0);
    EXPECT_EQ(f[2], total);
    EXPECT_EQ(f[5], swap);
    EXPECT_EQ(f[13], "-1.0");

    auto lines = split_lines(text);
    int vm_head = index_of(lines, "VM,Paging and Virtual Memory,");
    ASSERT_GE(vm_head, 0);
    EXPECT_EQ(lines[vm_head + 1].rfind("VM,T0001,", 0), 0u);
    for (auto &l : lines_starting(text, "VM,T"))
        EXPECT_EQ(fields(l).size(), 39u) << l;
    EXPECT_EQ(text.find("LPAR"), std::string::npos);   // not a partition
}

} // namespace
