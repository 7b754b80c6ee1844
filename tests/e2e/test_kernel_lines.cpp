// Recordings of today's and older kernels' memory, reclaim and pressure
// files by the real binary: the VM columns filled from today's names, the
// VMRECLAIM, MEMDETAIL and PRESSURE lines, files missing for one snapshot,
// and the first interval's rates.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "e2e_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

// A KELP_ROOT of regular files the test rewrites between snapshots.
struct proc_tree {
    scratch_dir dir;
    std::string root;
    proc_tree()
    {
        root = dir / "root";
        for (const char *d : {"", "/proc", "/proc/pressure", "/proc/ppc64"})
            mkdir((root + d).c_str(), 0755);
    }
    std::string path(const std::string &rel) const { return root + "/proc/" + rel; }
    void copy(const std::string &rel, const std::string &from)
    {
        put(path(rel), read_file(fixtures + "/" + from));
    }
    void write(const std::string &rel, const std::string &text) { put(path(rel), text); }
    void remove(const std::string &rel) { unlink(path(rel).c_str()); }
    std::string env() const { return "KELP_ROOT=" + root; }
};

// A recording of `snapshots` at -s 1, calling step(n) once snapshot n is in
// the file (the next one reads what it leaves).
template <class F>
std::string record_steps(const proc_tree &t, int snapshots, F step)
{
    scratch_dir dir;
    std::string file = dir / "f.kelp";
    run_result r;
    std::thread run([&] {
        r = run_kelp({"-F", file, "-s", "1", "-c", std::to_string(snapshots)},
                     {"KELPDEBUG=1", "KELPBUG1=1", t.env()}, dir.path);
    });
    for (int n = 1; n < snapshots; n++) {
        char tag[32];
        snprintf(tag, sizeof tag, "PROC,T%04d,", n);
        bool out = wait_for([&] { return read_file(file).find(tag) != std::string::npos; });
        EXPECT_TRUE(out) << tag;
        step(n);
    }
    run.join();
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(file);
}

// The value under column `name` of the data line of `tag` and snapshot `t`,
// by the latest header line of the tag before it; "?" when there is none.
std::string value(const std::string &text, const std::string &tag, const std::string &t,
                  const std::string &name)
{
    std::vector<std::string> header;
    for (const std::string &l : split_lines(text)) {
        auto f = fields(l);
        if (f.size() < 2 || f[0] != tag)
            continue;
        if (f[1] == t) {
            for (size_t i = 2; i < header.size(); i++)
                if (header[i] == name)
                    return i < f.size() ? f[i] : "?";
            return "?";
        }
        if (f[1].size() != 5 || f[1][0] != 'T')
            header = f;
    }
    return "?";
}

double number(const std::string &text, const std::string &tag, const std::string &t,
              const std::string &name)
{
    return atof(value(text, tag, t, name).c_str());
}

// No data line of the tags has more fields than the latest header of its tag.
void lines_fit_their_headers(const std::string &text)
{
    std::map<std::string, size_t> header;
    for (const std::string &l : split_lines(text)) {
        auto f = fields(l);
        if (f.size() < 2)
            continue;
        static const std::set<std::string> tags = {"VM",       "VMRECLAIM", "MEMDETAIL",
                                                   "PRESSURE", "LPAR",      "MEMZMS"};
        if (!tags.count(f[0]))
            continue;
        if (f[1].size() == 5 && f[1][0] == 'T') {
            ASSERT_TRUE(header.count(f[0])) << "data before header: " << l;
            EXPECT_EQ(f.size(), header[f[0]]) << l;
        } else {
            header[f[0]] = f.size();
        }
    }
}

void current_kernel(proc_tree &t, const std::string &dir)
{
    for (const char *f : {"stat", "cpuinfo", "uptime", "loadavg", "version"})
        t.copy(f, "kernel_current/proc/" + std::string(f));
    for (const char *f : {"meminfo", "vmstat", "pressure/cpu", "pressure/memory", "pressure/io"})
        t.copy(f, "kernel_current/" + dir + "/" + f);
}

TEST(kernel_lines, current_kernel_new_lines_and_filled_columns)
{
    proc_tree t;
    current_kernel(t, "proc");
    std::string text = record_steps(t, 2, [&](int) { current_kernel(t, "later"); });
    lines_fit_their_headers(text);

    // VM: nr_slab from the two slab counters, allocstall from every zone's
    // stalls, kswapd_steal from pgsteal_kswapd; the zone columns as before.
    EXPECT_EQ(value(text, "VM", "T0001", "nr_slab"), "116420");
    EXPECT_EQ(value(text, "VM", "T0002", "nr_slab"), "116693");
    EXPECT_EQ(value(text, "VM", "T0002", "allocstall"), "4");
    EXPECT_EQ(value(text, "VM", "T0002", "kswapd_steal"), "3000");
    EXPECT_EQ(value(text, "VM", "T0002", "pgpgin"), "100");
    EXPECT_EQ(value(text, "VM", "T0002", "pgsteal_normal"), "0");
    EXPECT_EQ(value(text, "VM", "T0002", "pgscan_kswapd_normal"), "0");

    EXPECT_EQ(lines_starting(text, "VMRECLAIM,Reclaim per second ")[0].substr(0, 27),
              "VMRECLAIM,Reclaim per secon");
    EXPECT_NE(text.find(",pgscan_kswapd,pgscan_direct,pgsteal_kswapd,pgsteal_direct,pgrefill,"
                        "allocstall,compact_stall,oom_kill,workingset_refault_anon,"
                        "workingset_refault_file\n"),
              std::string::npos);
    EXPECT_EQ(lines_starting(text, "VMRECLAIM,T0001,")[0],
              "VMRECLAIM,T0001,0.0,0.0,0.0,0.0,0.0,0.000,0.000,0.000,0.0,0.0");
    // Per second over the time between the two readings, about a second.
    double secs = 4000.0 / number(text, "VMRECLAIM", "T0002", "pgscan_kswapd");
    EXPECT_GT(secs, 0.9);
    EXPECT_LT(secs, 3.0);
    const struct {
        const char *name;
        double change;
    } reclaim[] = {{"pgscan_direct", 1000}, {"pgsteal_kswapd", 3000}, {"pgsteal_direct", 800},
                   {"pgrefill", 2000},      {"allocstall", 4},        {"compact_stall", 2},
                   {"oom_kill", 1},         {"workingset_refault_anon", 50},
                   {"workingset_refault_file", 500}};
    for (const auto &c : reclaim)
        EXPECT_NEAR(number(text, "VMRECLAIM", "T0002", c.name) * secs, c.change, c.change * 0.005)
            << c.name;

    // MEMDETAIL: levels in MB as read.
    EXPECT_EQ(lines_starting(text, "MEMDETAIL,Memory Detail MB ").size(), 1u);
    EXPECT_EQ(lines_starting(text, "MEMDETAIL,T0001,")[0],
              "MEMDETAIL,T0001,23474.3,13.1,394.7,60.1,52.8,33.5,2165.0,0.0,5.0,4.3,199.7,12049.8,"
              "0.0");
    EXPECT_EQ(value(text, "MEMDETAIL", "T0002", "MemAvailable"), "22962.3");
    EXPECT_EQ(value(text, "MEMDETAIL", "T0002", "Shmem"), "14.1");
    EXPECT_EQ(value(text, "MEMDETAIL", "T0002", "Writeback"), "2.0");

    // PRESSURE: shares of the interval from the totals, the kernel's avg10,
    // and no irq file on this kernel.
    EXPECT_EQ(lines_starting(text, "PRESSURE,Pressure Stall Percent ").size(), 1u);
    EXPECT_NE(text.find(",cpu_some,cpu_full,memory_some,memory_full,io_some,io_full,irq_full,"
                        "cpu_some_avg10,cpu_full_avg10,memory_some_avg10,memory_full_avg10,"
                        "io_some_avg10,io_full_avg10,irq_full_avg10\n"),
              std::string::npos);
    EXPECT_EQ(lines_starting(text, "PRESSURE,T0001,")[0],
              "PRESSURE,T0001,0.00,0.00,0.00,0.00,0.00,0.00,,1.24,0.00,0.00,0.00,0.02,0.02,");
    const struct {
        const char *name;
        double stalled;   // seconds
    } shares[] = {{"cpu_some", 0.2}, {"cpu_full", 0}, {"memory_some", 0.02}, {"memory_full", 0.01},
                  {"io_some", 0.1},  {"io_full", 0.05}};
    for (const auto &s : shares)
        EXPECT_NEAR(number(text, "PRESSURE", "T0002", s.name) / 100.0 * secs, s.stalled,
                    s.stalled * 0.03 + 0.0001)
            << s.name;
    EXPECT_EQ(value(text, "PRESSURE", "T0002", "irq_full"), "");
    EXPECT_EQ(value(text, "PRESSURE", "T0002", "cpu_some_avg10"), "12.50");
}

TEST(kernel_lines, older_kernel_has_no_new_lines_and_its_own_columns)
{
    scratch_dir dir;
    run_result r = run_kelp({"-F", dir / "f.kelp", "-s", "1", "-c", "2"},
                            {"KELPDEBUG=1", "KELP_ROOT=" + fixtures + "/lpar_dedicated"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "f.kelp");
    for (const char *tag : {"VMRECLAIM", "MEMDETAIL", "PRESSURE"})
        EXPECT_EQ(text.find(std::string("\n") + tag + ","), std::string::npos) << tag;
    EXPECT_EQ(value(text, "VM", "T0001", "nr_slab"), "25600");
    EXPECT_EQ(lines_starting(text, "VM,T0002,256,0,0,2048,65536,25600,0,").size(), 1u);
    EXPECT_EQ(lines_starting(text, "MEM,T").size(), 2u);
}

// lpar_shared's vmstat with pgpgin and pgscan_kswapd moved on by `by`.
std::string vmstat_moved(long by)
{
    std::string v = read_file(fixtures + "/lpar_shared/proc/vmstat");
    for (const char *key : {"pgpgin ", "pgscan_kswapd "}) {
        size_t at = v.find(std::string("\n") + key) + 1 + strlen(key);
        size_t end = v.find('\n', at);
        v.replace(at, end - at, std::to_string(atol(v.c_str() + at) + by));
    }
    return v;
}

TEST(kernel_lines, vmstat_and_lparcfg_missing_for_one_snapshot)
{
    proc_tree t;
    for (const char *f : {"stat", "cpuinfo", "meminfo", "uptime", "loadavg", "version",
                          "ppc64/lparcfg"})
        t.copy(f, "lpar_shared/proc/" + std::string(f));
    t.write("vmstat", vmstat_moved(0));
    std::string text = record_steps(t, 4, [&](int n) {
        if (n == 1) {
            t.remove("vmstat");
            t.remove("ppc64/lparcfg");
        } else if (n == 2) {
            // Back, 0.8 timebase-seconds of purr and 300 page-ins later.
            t.copy("ppc64/lparcfg", "lpar_shared_next/proc/ppc64/lparcfg");
            t.write("vmstat", vmstat_moved(100));
        } else {
            t.write("vmstat", vmstat_moved(150));
        }
    });
    lines_fit_their_headers(text);

    // The VM lines go on: the missing snapshot repeats the values with no
    // changes, the one after the gap has no changes either (the changes of
    // the gap belong to no single interval), then each interval its own.
    for (const char *s : {"T0001", "T0002", "T0003"}) {
        EXPECT_EQ(value(text, "VM", s, "pgpgin"), "0") << s;
        EXPECT_EQ(value(text, "VM", s, "nr_dirty"), "79305") << s;
    }
    EXPECT_EQ(value(text, "VM", "T0004", "pgpgin"), "50");
    // Reclaim per second: none while missing; after it the true average
    // since the last reading, about two seconds before.
    EXPECT_EQ(value(text, "VMRECLAIM", "T0002", "pgscan_kswapd"), "0.0");
    double scan = number(text, "VMRECLAIM", "T0003", "pgscan_kswapd");
    EXPECT_GT(scan, 100.0 / 2.6) << text;
    EXPECT_LT(scan, 100.0 / 1.9) << text;

    // The partition: no values while its file is missing, read again the
    // next interval, whose rates divide by the time since the last read.
    EXPECT_EQ(lines_starting(text, "LPAR,T0002,").size(), 0u);
    EXPECT_EQ(lines_starting(text, "MEMZMS,T0002,").size(), 0u);
    double phys = number(text, "LPAR", "T0003", "PhysicalCPU");
    EXPECT_GT(phys, 0.8 / 2.6) << text;
    EXPECT_LT(phys, 0.8 / 1.9) << text;
    double hpi = number(text, "MEMZMS", "T0003", "Hypervisor-Page-in/s");
    EXPECT_NEAR(hpi / phys, 300.0 / 0.8, 1.0) << "one time span for both";
    EXPECT_EQ(value(text, "LPAR", "T0004", "PhysicalCPU"), " 0.000000");
}

TEST(kernel_lines, partition_turned_shared_after_the_start)
{
    proc_tree t;
    for (const char *f : {"stat", "cpuinfo", "meminfo", "vmstat", "uptime", "loadavg", "version"})
        t.copy(f, "lpar_shared/proc/" + std::string(f));
    t.copy("ppc64/lparcfg", "lpar_dedicated/proc/ppc64/lparcfg");
    std::string text = record_steps(t, 3, [&](int n) {
        if (n == 1)
            t.copy("ppc64/lparcfg", "lpar_shared/proc/ppc64/lparcfg");
    });
    // The header lines come before their first data lines, once.
    lines_fit_their_headers(text);
    EXPECT_EQ(lines_starting(text, "LPAR,Shared CPU LPAR Stats ").size(), 1u);
    EXPECT_EQ(lines_starting(text, "MEMZMS,ZMS ").size(), 1u);
    EXPECT_EQ(lines_starting(text, "LPAR,T0001,").size(), 0u);
    EXPECT_EQ(lines_starting(text, "LPAR,T0003,").size(), 1u) << text;
    EXPECT_EQ(lines_starting(text, "MEMZMS,T0003,").size(), 1u) << text;
}

// Counters that move at a known rate while kelp runs: the file is rewritten
// every half millisecond from the test's own clock.
TEST(kernel_lines, first_interval_rates_within_one_percent_at_one_second)
{
    proc_tree t;
    for (const char *f : {"stat", "cpuinfo", "meminfo", "vmstat", "uptime", "loadavg", "version"})
        t.copy(f, "lpar_shared/proc/" + std::string(f));
    std::string lpar = read_file(fixtures + "/lpar_shared/proc/ppc64/lparcfg");
    auto with = [](std::string s, const std::string &key, long long v) {
        size_t at = s.find("\n" + key + "=") + key.size() + 2;
        s.replace(at, s.find('\n', at) - at, std::to_string(v));
        return s;
    };
    std::atomic<bool> stop{false};
    auto start = std::chrono::steady_clock::now();
    auto write_at = [&] {
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Half a processor (timebase 512000000), 1000 page-ins a second, a
        // quarter of the time with some tasks waiting for the CPU.
        t.write("ppc64/lparcfg", with(with(lpar, "purr", 1000000000000LL + (long long)(256e6 * s)),
                                      "cmo_faults", 5000 + (long long)(1000 * s)));
        t.write("pressure/cpu", "some avg10=25.00 avg60=25.00 avg300=25.00 total=" +
                                    std::to_string(1000000 + (long long)(250000 * s)) +
                                    "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    };
    write_at();
    std::thread mover([&] {
        while (!stop) {
            write_at();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::string text = record_steps(t, 2, [](int) {});
    stop = true;
    mover.join();
    for (const char *s : {"T0001", "T0002"}) {
        EXPECT_NEAR(number(text, "LPAR", s, "PhysicalCPU"), 0.5, 0.005) << s << "\n" << text;
        EXPECT_NEAR(number(text, "MEMZMS", s, "Hypervisor-Page-in/s"), 1000.0, 10.0) << s;
        EXPECT_NEAR(number(text, "PRESSURE", s, "cpu_some"), 25.0, 0.25) << s;
    }
}

TEST(kernel_lines, this_machine)
{
    scratch_dir dir;
    run_result r = run_kelp({"-F", dir / "f.kelp", "-s", "1", "-c", "2"},
                            {"KELPDEBUG=1", "-KELP_ROOT"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir / "f.kelp");
    lines_fit_their_headers(text);
    std::string vmstat = read_file("/proc/vmstat");
    if (vmstat.find("\nnr_slab_reclaimable ") != std::string::npos) {
        EXPECT_NE(value(text, "VM", "T0001", "nr_slab"), "-1");
    }
    if (vmstat.find("\npgscan_kswapd ") != std::string::npos) {
        EXPECT_EQ(lines_starting(text, "VMRECLAIM,T").size(), 2u);
    }
    if (read_file("/proc/meminfo").find("\nMemAvailable:") != std::string::npos) {
        double avail = number(text, "MEMDETAIL", "T0001", "MemAvailable");
        EXPECT_GT(avail, 0.0);
        EXPECT_LE(avail, atof(fields(lines_starting(text, "MEM,T0001,")[0])[2].c_str()));
    }
    if (!read_file("/proc/pressure/cpu").empty())
        EXPECT_EQ(lines_starting(text, "PRESSURE,T").size(), 2u);
    else
        EXPECT_EQ(text.find("\nPRESSURE,"), std::string::npos);
}

} // namespace
