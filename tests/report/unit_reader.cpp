// The reader on hand-written recordings shaped like kelp's lines: every
// section's header form, sorted and unsorted files, disks over several lines.
#include <gtest/gtest.h>

#include <algorithm>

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
    r.ok = html ? write_html(&rec, f, &r.err) : write_openmetrics(&rec, f, budget, &r.err);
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
        {std::string("kelp_top_resset{host=\"lp1\",pid=\"77\",command=\"sshd\"} 1024 ") + t2},
        // NET ends every line with a comma; interfaces are labels
        {std::string("kelp_net_write_bytes_per_second{host=\"lp1\",interface=\"eth0\"} 53248 ") + t3},
        {std::string("kelp_netpacket_read_per_second{host=\"lp1\",interface=\"lo\"} 2 ") + t1},
        // version 4 lines carry an empty field after the tag
        {std::string("kelp_nfssvrv4_op1{host=\"lp1\"} 1 ") + t1},
        {std::string("kelp_nfssvrv4_op39{host=\"lp1\"} 0 ") + t1},
        {std::string("kelp_nfscliv3_commit{host=\"lp1\"} 63 ") + t3},
        {std::string("kelp_diskbusy_percent{host=\"lp1\",disk=\"sda\"} 80 ") + t3},
        {std::string("kelp_dgxfer_per_second{host=\"lp1\",group=\"data\"} 33 ") + t2},
        {std::string("kelp_jfsfile_percent{host=\"lp1\",filesystem=\"/home\"} 90 ") + t3},
        {std::string("kelp_mem_cached_bytes{host=\"lp1\"} 1573388288 ") + t1},
        {std::string("kelp_memzms_hypervisor_page_in_per_second{host=\"lp1\"} 4.5 ") + t3},
        {std::string("kelp_hugepages_hugefree{host=\"lp1\"} 6 ") + t3},
        {std::string("kelp_vm_pgscan_direct_dma{host=\"lp1\"} 108 ") + t3},
        {std::string("kelp_proc_fork{host=\"lp1\"} 5 ") + t2},
        // a CPU that appears during the run, its header in the body of the file
        {std::string("kelp_cpu_idle_percent{host=\"lp1\",cpu=\"3\"} 98 ") + t2},
        {std::string("kelp_cpu_all_cpus{host=\"lp1\"} 3 ") + t3},
        // a section nobody told the reader about
        {std::string("kelp_foo_beta{host=\"lp1\"} 4 ") + t3},
    };
    for (auto &w : want)
        EXPECT_NE(r.out.find(w.sample + "\n"), std::string::npos) << w.sample;
    // The CPU that appeared at T0002 has no sample at T0001; the empty Busy column none at all.
    EXPECT_EQ(r.out.find(std::string("cpu=\"3\"} 0 ") + t1), std::string::npos);
    EXPECT_EQ(r.out.find("kelp_cpu_all_busy"), std::string::npos);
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
    size_t user = r.out.find("{\"name\":\"User%\",\"hi\":[");
    ASSERT_NE(user, std::string::npos);
    EXPECT_NE(r.out.find("97.5", user), std::string::npos);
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
