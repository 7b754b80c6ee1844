// The reader on hand-written recordings shaped like kelp's lines: every
// section's header form, sorted and unsorted files, disks over several lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "report/report.h"
#include "report/report_util.h"

namespace {

const std::string fixtures = KELP_FIXTURES;

struct result {
    bool ok;
    std::string out, err;
    long damage;
};

result run(const std::string &text, bool html = false, size_t budget = 1 << 20)
{
    scratch d;
    std::string path = d / "r.kelp";
    spit(path, text);
    recording rec;
    result r{};
    r.ok = scan_recording(path, &rec, &r.err);
    if (!r.ok)
        return r;
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    setenv("TZ", "UTC", 1);
    r.ok = html ? write_html(&rec, f, &r.err) : write_openmetrics(&rec, f, budget, om_bounds(), &r.err);
    fclose(f);
    r.out.assign(buf, len);
    free(buf);
    r.damage = rec.damage.total();
    return r;
}

std::vector<std::string> lines_of(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> out;
    std::istringstream s(text);
    std::string l;
    while (std::getline(s, l))
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// 09-MAR-2009 10:01:00 UTC and the next two minutes.
const char *const t1 = "1236592860", *const t2 = "1236592920", *const t3 = "1236592980";

TEST(reader, every_section_of_the_hand_written_recording)
{
    result r = run(slurp(fixtures + "/report/all_sections.kelp"));
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.damage, 0);   // the UARG line's commas are its command line
    struct {
        std::string sample;
    } want[] = {
        // the LPAR value is written with leading blanks
        {std::string("kelp_lpar_physicalcpu{host=\"lp1\"} 0.25 ") + t1},
        // the TOP tag is the third field; pid and command become labels
        {std::string("kelp_top_cpu_percent{host=\"lp1\",pid=\"4242\",command=\"db_writer\"} 78.5 ") + t3},
        {std::string("kelp_top_resset_bytes{host=\"lp1\",pid=\"77\",command=\"sshd\"} 1048576 ") + t2},
        // NET ends every line with a comma; interfaces are labels
        {std::string("kelp_net_write_bytes_per_second{host=\"lp1\",interface=\"eth0\"} 53248 ") + t3},
        {std::string("kelp_netpacket_read_per_second{host=\"lp1\",interface=\"lo\"} 2 ") + t1},
        // version 4 lines carry an empty field after the tag
        {std::string("kelp_nfssvrv4_op1_per_second{host=\"lp1\"} 1 ") + t1},
        {std::string("kelp_nfssvrv4_op39_per_second{host=\"lp1\"} 0 ") + t1},
        {std::string("kelp_nfscliv3_commit_per_second{host=\"lp1\"} 63 ") + t3},
        {std::string("kelp_diskbusy_percent{host=\"lp1\",disk=\"sda\"} 80 ") + t3},
        {std::string("kelp_dgxfer_per_second{host=\"lp1\",group=\"data\"} 33 ") + t2},
        {std::string("kelp_jfsfile_percent{host=\"lp1\",filesystem=\"/home\"} 90 ") + t3},
        {std::string("kelp_mem_cached_bytes{host=\"lp1\"} 1573388288 ") + t1},
        {std::string("kelp_memzms_hypervisor_page_ins_per_second{host=\"lp1\"} 4.5 ") + t3},
        {std::string("kelp_hugepages_hugefree{host=\"lp1\"} 6 ") + t3},
        {std::string("kelp_vm_pgscan_direct_dma_per_second{host=\"lp1\"} 1.8 ") + t3},
        {std::string("kelp_proc_fork_per_second{host=\"lp1\"} 5 ") + t2},
        // a CPU that appears during the run, its header in the body of the file
        {std::string("kelp_cpu_idle_percent{host=\"lp1\",cpu=\"3\"} 98 ") + t2},
        {std::string("kelp_cpu_all_cpus{host=\"lp1\"} 3 ") + t3},
        // a section nobody told the reader about
        {std::string("kelp_foo_beta{host=\"lp1\"} 4 ") + t3},
        // today's kernels' lines, their headers in the body of the file
        {std::string("kelp_pressure_memory_some_percent{host=\"lp1\"} 30.25 ") + t3},
        {std::string("kelp_pressure_io_full_avg10_percent{host=\"lp1\"} 17.5 ") + t3},
        {std::string("kelp_memdetail_memavailable_bytes{host=\"lp1\"} 1887436800 ") + t2},
        {std::string("kelp_memdetail_committed_as_bytes{host=\"lp1\"} 209400627.2 ") + t1},
        {std::string("kelp_vmreclaim_pgscan_kswapd_per_second{host=\"lp1\"} 4000.5 ") + t3},
        {std::string("kelp_vmreclaim_oom_kill_per_second{host=\"lp1\"} 0.5 ") + t2},
        {std::string("kelp_diskreadserv_seconds{host=\"lp1\",disk=\"sda\"} 0.0045 ") + t1},
        {std::string("kelp_diskwriteserv_seconds{host=\"lp1\",disk=\"sdb\"} 0.0011 ") + t3},
        {std::string("kelp_diskqueue{host=\"lp1\",disk=\"sda\"} 9 ") + t3},
        {std::string("kelp_diskinflight{host=\"lp1\",disk=\"sda\"} 8 ") + t2},
    };
    for (auto &w : want)
        EXPECT_NE(r.out.find(w.sample + "\n"), std::string::npos) << w.sample;
    // The CPU that appeared at T0002 has no sample at T0001; the empty Busy column none at all.
    EXPECT_EQ(r.out.find(std::string("cpu=\"3\"} 0 ") + t1), std::string::npos);
    EXPECT_EQ(r.out.find("kelp_cpu_all_busy"), std::string::npos);
    // Empty fields (a pressure kind or a counter the kernel lacks) and MEMDETAIL's
    // -1.0 (a key absent from meminfo) give no sample, and no family when never there.
    for (const char *never : {"kelp_pressure_cpu_full_percent", "kelp_pressure_irq_full",
                              "kelp_pressure_cpu_full_avg10", "kelp_vmreclaim_workingset_refault_anon",
                              "kelp_memdetail_swapcached", "-1048576"})
        EXPECT_EQ(r.out.find(never), std::string::npos) << never;
    // Every family of these sections says what it is, not which column it came from.
    for (auto &help : lines_of(r.out, "# HELP kelp_")) {
        for (const char *tag : {"PRESSURE", "MEMDETAIL", "VMRECLAIM", "DISKREADSERV",
                                "DISKWRITESERV", "DISKINFLIGHT", "DISKQUEUE"})
            EXPECT_EQ(help.find(std::string(" ") + tag + " "), std::string::npos) << help;
    }
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "# EOF\n");
}

TEST(reader, a_mount_point_listed_twice_gets_a_series_of_its_own)
{
    result r = run("AAA,host,lp1\nAAA,interval,60\n"
                   "JFSFILE,JFS Filespace %Used lp1,/,/dev/shm,/dev/shm\n"
                   "ZZZZ,T0001,10:01:00,09-MAR-2009\n"
                   "JFSFILE,T0001,40.5,1.0,2.0\n");
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_NE(r.out.find(std::string("filesystem=\"/dev/shm\"} 1 ") + t1 + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("filesystem=\"/dev/shm (2)\"} 2 ") + t1 + "\n"),
              std::string::npos)
        << r.out;
}

TEST(reader, a_sorted_file_gives_the_same_metrics)
{
    std::string text = slurp(fixtures + "/report/all_sections.kelp");
    std::vector<std::string> lines = lines_of(text, "");
    std::sort(lines.begin(), lines.end());   // byte order, as sort does in the C locale
    std::string sorted;
    for (auto &l : lines)
        sorted += l + "\n";
    result a = run(text), b = run(sorted);
    ASSERT_TRUE(a.ok && b.ok) << a.err << b.err;
    EXPECT_EQ(b.damage, 0);
    // Families may come in another order; the lines are the same.
    std::vector<std::string> la = lines_of(a.out, ""), lb = lines_of(b.out, "");
    std::sort(la.begin(), la.end());
    std::sort(lb.begin(), lb.end());
    EXPECT_TRUE(la == lb);
    EXPECT_EQ(la.size(), lb.size());
}

TEST(reader, a_small_memory_budget_reads_in_more_passes_to_the_same_text)
{
    std::string text = slurp(fixtures + "/report/all_sections.kelp");
    result whole = run(text), pieces = run(text, false, 1);
    ASSERT_TRUE(whole.ok && pieces.ok);
    EXPECT_EQ(whole.out, pieces.out);
    EXPECT_EQ(pieces.damage, 0);
}

TEST(reader, disks_over_several_lines_are_one_section)
{
    // Two disks a line: DISKBUSY, DISKBUSY1, then groups that share one tag.
    std::string text =
        "AAA,host,h\n"
        "DISKBUSY,Disk %Busy h,sda,sdb\n"
        "DISKBUSY1,Disk %Busy h,sdc,sdd\n"
        "DISKBUSYToo-Many-Disks,Disk %Busy h,sdx\n"
        "DISKBUSYToo-Many-Disks,Disk %Busy h,sdy\n"
        "ZZZZ,T0001,10:01:00,09-MAR-2009\n"
        "DISKBUSY,T0001,1.0,2.0\n"
        "DISKBUSY1,T0001,3.0,4.0\n"
        "DISKBUSYToo-Many-Disks,T0001,5.0\n"
        "DISKBUSYToo-Many-Disks,T0001,6.0\n";
    result r = run(text);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.damage, 0);
    auto samples = lines_of(r.out, "kelp_diskbusy_percent{");
    std::vector<std::string> want;
    const char *disks[] = {"sda", "sdb", "sdc", "sdd", "sdx", "sdy"};
    for (int i = 0; i < 6; i++)
        want.push_back(std::string("kelp_diskbusy_percent{host=\"h\",disk=\"") + disks[i] +
                       "\"} " + std::to_string(i + 1) + " " + t1);
    EXPECT_EQ(samples, want);
    EXPECT_EQ(lines_of(r.out, "# TYPE kelp_diskbusy").size(), 1u);
}

TEST(reader, long_runs_are_reduced_with_their_peaks_kept)
{
    std::string text = "AAA,host,h\nAAA,interval,1\n"
                       "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n";
    char line[200];
    for (int s = 1; s <= 5000; s++) {
        snprintf(line, sizeof line, "ZZZZ,T%04d,%02d:%02d:%02d,09-MAR-2009\n", s, s / 3600,
                 s / 60 % 60, s % 60);
        text += line;
        double user = s == 3333 ? 97.5 : 10.0;   // one snapshot's spike
        snprintf(line, sizeof line, "CPU_ALL,T%04d,%.1f,1.0,0.0,%.1f,,4\n", s, user,
                 99.0 - user);
        text += line;
    }
    result r = run(text, true);
    ASSERT_TRUE(r.ok) << r.err;
    size_t at = r.out.find("{\"t\":[");
    ASSERT_NE(at, std::string::npos);
    size_t end = r.out.find(']', at);
    long points = std::count(r.out.begin() + (long)at, r.out.begin() + (long)end, ',') + 1;
    EXPECT_LE(points, 1000);
    EXPECT_GE(points, 500);
    // The stacked chart has the means; the busy chart beside it each point's range.
    size_t busy = r.out.find("{\"name\":\"Busy%\",\"m\":[");
    ASSERT_NE(busy, std::string::npos);
    size_t hi = r.out.find("\"hi\":[", busy);
    ASSERT_NE(hi, std::string::npos);
    EXPECT_NE(r.out.find("98.5", hi), std::string::npos);   // 97.5 user + 1.0 system
    EXPECT_LT(r.out.size(), 200000u);
}

TEST(reader, a_busy_map_of_2048_cpus_stays_readable)
{
    std::string text = "AAA,host,h\n";
    char line[160];
    for (int c = 1; c <= 2048; c++) {
        snprintf(line, sizeof line, "CPU%03d,CPU %d h,User%%,Sys%%,Wait%%,Idle%%\n", c, c);
        text += line;
    }
    for (int s = 1; s <= 3; s++) {
        snprintf(line, sizeof line, "ZZZZ,T%04d,10:0%d:00,09-MAR-2009\n", s, s);
        text += line;
        for (int c = 1; c <= 2048; c++) {
            // CPU 2048 alone is busy, in the last snapshot.
            double user = c == 2048 && s == 3 ? 90.0 : 1.0;
            snprintf(line, sizeof line, "CPU%03d,T%04d,%.1f,0.0,0.0,%.1f\n", c, s, user, 99.0 - user);
            text += line;
        }
    }
    result r = run(text, true);
    ASSERT_TRUE(r.ok) << r.err;
    size_t heat = r.out.find("\"type\":\"heat\"");
    ASSERT_NE(heat, std::string::npos);
    std::string chart = r.out.substr(heat, r.out.find('}', heat) - heat);
    // Rows of eight CPUs, each the busiest of its band, so the one busy CPU shows.
    EXPECT_NE(chart.find("\"note\":\"each row is the busiest of 8 CPUs\""), std::string::npos);
    EXPECT_NE(chart.find("\"CPU 1-8\""), std::string::npos);
    EXPECT_NE(chart.find("\"CPU 2041-2048\"]"), std::string::npos);
    EXPECT_EQ(std::count(chart.begin(), chart.end(), '-'), 256) << "row names";
    size_t cells = chart.find("\"cells\":\"");
    ASSERT_NE(cells, std::string::npos);
    std::string grid = chart.substr(cells + 9, 256 * 3);
    // 3 snapshots: three heat columns a row; 1% is level 1 of 63, 90% level 57.
    EXPECT_EQ(grid.substr(0, 3), "111");
    EXPECT_EQ(grid.substr(255 * 3, 3), "11" + std::string(1, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-"[57]));
}

}   // namespace

namespace {

std::string sorted_text(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text, "");
    std::sort(lines.begin(), lines.end());   // byte order, as sort does in the C locale
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return out;
}

std::vector<std::string> samples_of(const std::string &out, const std::string &prefix)
{
    std::vector<std::string> got = lines_of(out, prefix);
    std::sort(got.begin(), got.end());
    return got;
}

}   // namespace

TEST(reader, items_that_appear_and_vanish_keep_their_own_labels_sorted_or_not)
{
    // sdc, veth0 and /mnt appear at T0002 (their header lines written again,
    // longer); sdb, eth0 and /mnt are absent at T0003 (empty fields), sdb is
    // back at T0004.
    std::string text = slurp(fixtures + "/report/items.kelp");
    const char *t4 = "1236593040";
    auto at = [](const char *item, const char *v, const char *t) {
        return std::string("{host=\"h1\",") + item + "\"} " + v + " " + t;
    };
    for (bool sorted : {false, true}) {
        result r = run(sorted ? sorted_text(text) : text);
        ASSERT_TRUE(r.ok) << r.err;
        EXPECT_EQ(r.damage, 0) << sorted;
        std::vector<std::string> busy, want_busy;
        for (auto &l : samples_of(r.out, "kelp_diskbusy_percent{"))
            busy.push_back(l.substr(strlen("kelp_diskbusy_percent")));
        for (auto &w : {at("disk=\"sda", "10", t1), at("disk=\"sda", "11", t2),
                        at("disk=\"sda", "12", t3), at("disk=\"sda", "13", t4),
                        at("disk=\"sdb", "0", t4), at("disk=\"sdb", "20", t1),
                        at("disk=\"sdb", "21", t2), at("disk=\"sdc", "0", t2),
                        at("disk=\"sdc", "33", t3), at("disk=\"sdc", "34", t4)})
            want_busy.push_back(w);
        std::sort(want_busy.begin(), want_busy.end());
        EXPECT_EQ(busy, want_busy) << (sorted ? "sorted" : "unsorted");
        for (auto &w : {"kelp_diskread_bytes_per_second" + at("disk=\"sdc", "310272", t3),
                        "kelp_net_read_bytes_per_second" + at("interface=\"veth0", "5120", t3),
                        "kelp_net_write_bytes_per_second" + at("interface=\"veth0", "8192", t4),
                        "kelp_net_read_bytes_per_second" + at("interface=\"eth0", "2048", t2),
                        "kelp_netpacket_read_per_second" + at("interface=\"veth0", "7", t4),
                        "kelp_jfsfile_percent" + at("filesystem=\"/mnt", "10", t2)})
            EXPECT_NE(r.out.find(w + "\n"), std::string::npos) << w << (sorted ? " sorted" : "");
        // Absent is absent: no sample, not a zero.
        for (auto &w : {"kelp_net_read_bytes_per_second" + at("interface=\"eth0", "", t3),
                        "kelp_jfsfile_percent" + at("filesystem=\"/mnt", "", t3)}) {
            std::string head = w.substr(0, w.find("} ") + 2), tail = std::string(" ") + t3;
            for (auto &l : lines_of(r.out, head))
                EXPECT_EQ(l.find(tail), std::string::npos) << l;
        }
    }
}

TEST(reader, values_that_mean_not_available_are_left_out)
{
    std::string text =
        "AAA,host,h\nAAA,time,10:00.00\nAAA,date,09-MAR-2009\nAAA,interval,60\n"
        "MEM,Memory MB h,memtotal,hightotal,bigfree\n"
        "MEMZMS,ZMS h,Poolid,not_available_1\n"
        "PROC,Processes h,Runnable,Blocked,pswitch,syscall\n"
        "VM,Paging and Virtual Memory,nr_dirty,pgpgin\n"
        "LPAR,Shared CPU LPAR Stats h,PhysicalCPU,MinEntCap,capped,pool_idle_time\n"
        // Percpu: a key a later kelp may add, in MB and -1.0 when absent as the others
        "MEMDETAIL,Memory Detail MB h,MemAvailable,Percpu,Dirty\n"
        "ZZZZ,T0001,10:00:02,09-MAR-2009\n"
        "MEMDETAIL,T0001,-1.0,2.0,-1.0\n"
        "MEM,T0001,4096.0,-0.0,-1.0\n"
        "MEMZMS,T0001,1,0\n"
        "PROC,T0001,-1,2,100.5,-1.0\n"
        "VM,T0001,-1,120\n"
        "LPAR,T0001, 0.5,-9.99,-999,-999\n"
        "ZZZZ,T0002,10:01:02,09-MAR-2009\n"
        "VM,T0002,5,120\n";
    result r = run(text);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.damage, 0);
    for (const char *never : {"kelp_mem_bigfree", "kelp_memzms_not_available", "kelp_proc_syscall",
                              "kelp_proc_runnable{", "kelp_lpar_minentcap{", "kelp_lpar_capped{",
                              "kelp_lpar_pool_idle_time{", "kelp_memdetail_memavailable",
                              "kelp_memdetail_dirty", " -0 ", "-0\n"})
        EXPECT_EQ(r.out.find(never), std::string::npos) << never << "\n" << r.out;
    for (std::string want :
         {std::string("kelp_mem_hightotal_bytes{host=\"h\"} 0 ") + "1236592802",
          std::string("kelp_proc_blocked{host=\"h\"} 2 ") + "1236592802",
          std::string("kelp_lpar_physicalcpu{host=\"h\"} 0.5 ") + "1236592802",
          std::string("kelp_vm_nr_dirty_bytes{host=\"h\"} 20480 ") + "1236592862",
          std::string("kelp_memdetail_percpu_bytes{host=\"h\"} 2097152 ") + "1236592802",
          // Changes over the interval per second: the first covers the two
          // seconds since the file was started, the next the interval.
          std::string("kelp_vm_pgpgin_per_second{host=\"h\"} 60 ") + "1236592802",
          std::string("kelp_vm_pgpgin_per_second{host=\"h\"} 2 ") + "1236592862"})
        EXPECT_NE(r.out.find(want + "\n"), std::string::npos) << want << "\n" << r.out;
    EXPECT_EQ(r.out.find("kelp_vm_nr_dirty_bytes{host=\"h\"} -"), std::string::npos);
}

TEST(reader, times_go_forward_through_the_clock_changes_of_the_local_zone)
{
    // Europe/Berlin: 29 March 2009 02:00 does not happen (01:55 is followed by
    // 03:00), 25 October 2009 02:00 to 03:00 happens twice. Every five minutes.
    struct {
        const char *date;
        std::vector<const char *> clock;
        int64_t first;   // 01:50 local, in seconds since the epoch
    } runs[] = {
        {"29-MAR-2009", {"01:50:00", "01:55:00", "03:00:00", "03:05:00"}, 1238287800},
        {"25-OCT-2009", {"02:50:00", "02:55:00", "02:00:00", "02:05:00"}, 1256431800},
    };
    setenv("TZ", "Europe/Berlin", 1);
    for (auto &run_ : runs) {
        std::string text = "AAA,host,h\nAAA,interval,300\nVM,Paging and Virtual Memory,pgpgin\n";
        int n = 1;
        for (const char *c : run_.clock) {
            char line[160];
            snprintf(line, sizeof line, "ZZZZ,T%04d,%s,%s\nVM,T%04d,600\n", n, c, run_.date, n);
            text += line;
            n++;
        }
        scratch d;
        spit(d / "r.kelp", text);
        recording rec;
        std::string err;
        ASSERT_TRUE(scan_recording(d / "r.kelp", &rec, &err)) << err;
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        ASSERT_TRUE(write_openmetrics(&rec, f, 1 << 20, om_bounds(), &err));
        fclose(f);
        std::string out(buf, len);
        free(buf);
        std::vector<std::string> want;
        for (int k = 1; k < n; k++) {
            std::string t = std::to_string(run_.first + 300 * (k - 1));
            want.push_back("kelp_snapshot_timestamp_seconds{host=\"h\"} " + t + " " + t);
            if (k > 1) {   // the first has no start time to cover
                EXPECT_NE(out.find("kelp_vm_pgpgin_per_second{host=\"h\"} 2 " + t + "\n"),
                          std::string::npos)
                    << run_.date << " " << k << "\n" << out;
            }
        }
        EXPECT_EQ(lines_of(out, "kelp_snapshot_timestamp_seconds{"), want) << run_.date;
    }
    setenv("TZ", "UTC", 1);
}

TEST(reader, the_configuration_capture_keeps_its_line_order_in_a_sorted_file)
{
    std::string text = "AAA,host,h\nBBBP,100,/etc/release\nBBBP,101,/etc/release,\"second\"\n"
                       "BBBP,1000,/proc/cpuinfo\nZZZZ,T0001,10:01:00,09-MAR-2009\n";
    result r = run(sorted_text(text), true);
    ASSERT_TRUE(r.ok) << r.err;
    size_t a = r.out.find("100,/etc/release"), b = r.out.find("101,/etc/release"),
           c = r.out.find("1000,/proc/cpuinfo");
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(reader, the_page_keeps_process_ids_and_unit_factors_exact)
{
    std::string text = "AAA,host,h\nAAA,interval,60\n"
                       "MEM,Memory MB h,memtotal,memfree,cached,buffers,swaptotal,swapfree\n"
                       "TOP,%CPU Utilisation\n"
                       "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,"
                       "MinorFault,MajorFault,Command,Threads,IOwaitTm\n"
                       "ZZZZ,T0001,10:01:00,09-MAR-2009\n"
                       "MEM,T0001,65536.0,1000.0,2000.0,100.0,0.0,0.0\n"
                       "TOP,4194301,T0001,50.0,40.0,10.0,100,50,1,2,3,0,0,worker,1,0\n";
    result r = run(text, true);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_NE(r.out.find("\"rows\":[[4194301,\"worker\""), std::string::npos);
    EXPECT_NE(r.out.find("\"k\":1048576,"), std::string::npos);   // MB to bytes
}

TEST(reader, per_disk_service_times_over_split_lines_keep_their_disks_sorted_or_not)
{
    // -l 2: sdc starts the suffix lines (DISKREADSERV1 ...), sdd joins it at
    // T0002 with every header written again, longer; sdb is gone at T0003.
    std::string text = slurp(fixtures + "/report/disk_latency.kelp");
    const char *t4 = "1236593040";
    auto at = [](const char *family, const char *disk, const char *v, const char *t) {
        return std::string(family) + "{host=\"db7\",disk=\"" + disk + "\"} " + v + " " + t;
    };
    for (bool sorted : {false, true}) {
        result r = run(sorted ? sorted_text(text) : text);
        ASSERT_TRUE(r.ok) << r.err;
        EXPECT_EQ(r.damage, 0) << sorted;
        for (auto &w : {at("kelp_diskreadserv_seconds", "sdc", "0.01225", t1),
                        at("kelp_diskreadserv_seconds", "sdd", "0.0012", t2),
                        at("kelp_diskwriteserv_seconds", "sdc", "0.045", t3),
                        at("kelp_diskwriteserv_seconds", "sdb", "0", t4),
                        at("kelp_diskqueue", "sdc", "15.25", t3),
                        at("kelp_diskqueue", "sdd", "0.03", t4),
                        at("kelp_diskinflight", "sdc", "20", t3),
                        at("kelp_diskreads_per_second", "sdd", "5", t3)})
            EXPECT_NE(r.out.find(w + "\n"), std::string::npos) << w << (sorted ? " sorted" : "");
        for (const char *fam : {"kelp_diskreadserv_seconds", "kelp_diskqueue"}) {
            EXPECT_EQ(lines_of(r.out, std::string("# TYPE ") + fam + " ").size(), 1u) << fam;
            // sdb: four snapshots but the one it was gone; sdd: from its first.
            EXPECT_EQ(samples_of(r.out, std::string(fam) + "{host=\"db7\",disk=\"sdb\"}").size(), 3u);
            EXPECT_EQ(samples_of(r.out, std::string(fam) + "{host=\"db7\",disk=\"sdd\"}").size(), 3u);
        }
        EXPECT_EQ(r.out.find(std::string("disk=\"sdb\"} 0 ") + t3), std::string::npos);
    }
}

// The charts of the page data, by title: each series' name and points.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> charts_of(const std::string &page)
{
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
    size_t at = page.find("\"charts\":[");
    while ((at = page.find("{\"type\":\"line\",\"title\":\"", at)) != std::string::npos) {
        at += 24;
        std::string title = page.substr(at, page.find('"', at) - at);
        size_t end = page.find("{\"type\":", at);
        std::string chart = page.substr(at, end == std::string::npos ? std::string::npos : end - at);
        auto &series = out[title];
        for (size_t s = 0; (s = chart.find("{\"name\":\"", s)) != std::string::npos;) {
            s += 9;
            std::string name = chart.substr(s, chart.find('"', s) - s);
            size_t v = chart.find(":[", s);
            series.push_back({name, chart.substr(v + 2, chart.find(']', v) - v - 2)});
        }
    }
    return out;
}

TEST(page, draws_pressure_available_memory_reclaim_and_the_busiest_disks_latency)
{
    result all = run(slurp(fixtures + "/report/all_sections.kelp"), true);
    ASSERT_TRUE(all.ok) << all.err;
    auto charts = charts_of(all.out);
    using series = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(charts["Pressure stall, some: share of time in which some tasks waited (PRESSURE)"],
              (series{{"cpu", "0,10,20"}, {"memory", "0,1,30.25"}, {"io", "0,5,40"}}));
    // The kinds the kernel does not have (cpu full, irq) are no line at all.
    EXPECT_EQ(charts["Pressure stall, full: share of time in which every non-idle task waited "
                     "(PRESSURE)"],
              (series{{"memory", "0,0.5,12"}, {"io", "0,2.5,20"}}));
    EXPECT_EQ(charts["Memory available without swapping (MEMDETAIL MemAvailable), and free (MEM)"],
              (series{{"available", "2300,1800,1500"}, {"free", "1000,1100,1200"}}));
    series reclaim = charts["Reclaim: pages scanned and reclaimed per second (VMRECLAIM)"];
    ASSERT_EQ(reclaim.size(), 5u);
    EXPECT_EQ(reclaim[0], (std::pair<std::string, std::string>{"pgscan_kswapd", "0,2000,4000"}));
    EXPECT_EQ(charts["Reclaim and compaction stalls, OOM kills (VMRECLAIM)"].size(), 3u);
    // Absent (SwapCached is -1.0 throughout): no line.
    for (auto &s : charts["Memory detail (MEMDETAIL)"])
        EXPECT_NE(s.first, "SwapCached");

    result disks = run(slurp(fixtures + "/report/disk_latency.kelp"), true);
    ASSERT_TRUE(disks.ok) << disks.err;
    charts = charts_of(disks.out);
    // Busiest first by their mean busy share; the disk gone at T0003 has a gap.
    EXPECT_EQ(charts["Read service time per I/O of the busiest disks (DISKREADSERV)"],
              (series{{"sdc", "12.25,14,25.5,11"},
                      {"sda", "2.5,3,3.5,2"},
                      {"sdd", "null,1.2,1.1,1.3"},
                      {"sdb", "0,0.75,null,0"}}));
    EXPECT_EQ(charts["Average queue length of the busiest disks (DISKQUEUE)"].size(), 4u);
    EXPECT_NE(disks.out.find("\"k\":0.001,"), std::string::npos);   // ms, drawn as seconds
    EXPECT_NE(disks.out.find("Also recorded, not drawn (see --openmetrics): DISKBSIZE DISKINFLIGHT "
                             "DISKREADS DISKWRITES</p>"),
              std::string::npos);
}

TEST(page, a_service_time_point_is_the_mean_of_the_intervals_with_io)
{
    // 3000 one-minute snapshots, three to a point: a disk that does I/O in
    // one interval of three (8 ms a read) and is idle (0.00) in the others
    // has points of 8 ms, not of 2.67; a disk idle throughout has points of 0.
    std::string text = "AAA,host,h\nAAA,interval,60\n"
                       "DISKREADSERV,Disk read service time (avg ms) h,sda,sdb\n";
    char line[160];
    for (int s = 1; s <= 3000; s++) {
        snprintf(line, sizeof line, "ZZZZ,T%04d,%02d:%02d:00,%02d-MAR-2009\nDISKREADSERV,T%04d,%s,0.00\n",
                 s, s / 60 % 24, s % 60, 1 + s / 1440, s, s % 3 == 0 ? "8.00" : "0.00");
        text += line;
    }
    result r = run(text, true);
    ASSERT_TRUE(r.ok) << r.err;
    auto chart = charts_of(r.out)["Read service time per I/O of the busiest disks (DISKREADSERV)"];
    ASSERT_EQ(chart.size(), 2u);
    std::string eights, zeros;
    for (int k = 0; k < 1000; k++) {
        eights += k ? ",8" : "8";
        zeros += k ? ",0" : "0";
    }
    EXPECT_EQ(chart[0].second, eights);
    EXPECT_EQ(chart[1].second, zeros);
}
