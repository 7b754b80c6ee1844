// A short recording by the real binary: CPU, CPU_ALL and PROC lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "e2e/e2e_util.h"

namespace {

// Makes two-snapshot recordings and checks their CPU, CPU_ALL and PROC lines, once against this
// machine and once against a fixture tree. For the live run the expected number of CPUs is counted
// from /proc/stat, capped at 2048, and the percentages are checked by their sum because their
// values cannot be known. The fixture's counters stand still, so there whole lines can be
// compared.
int cpu_lines_in_proc_stat()
{
    int n = 0;
    for (auto &l : split_lines(read_file("/proc/stat")))
        if (l.rfind("cpu", 0) == 0 && l.size() > 3 && l[3] != ' ')
            n++;
    return std::min(n, 2048);
}

std::string record(const scratch_dir &dir, const std::vector<std::string> &env)
{
    std::string file = dir / "run.kelp";
    run_result r = run_kelp({"-F", file, "-s", "1", "-c", "2"}, env, dir.path);
    // A function that returns a value cannot use ASSERT, so a failed run is reported and the
    // caller still gets whatever text there is.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(file);
}

TEST(cpu_recording, real_proc_lines_per_cpu_and_snapshot_add_up_to_100)
{
    scratch_dir dir;
    // The leading minus unsets KELP_ROOT, so a value inherited from the caller's environment
    // cannot redirect the run.
    std::string text = record(dir, {"KELPDEBUG=1", "-KELP_ROOT"});
    int ncpu = cpu_lines_in_proc_stat();
    ASSERT_GT(ncpu, 0);

    int headers = 0;
    // Header lines have a description such as "CPU 1" as second field. CPU_ALL has one too and is
    // left out of the count.
    for (auto &l : lines_starting(text, "CPU"))
        if (l.find(",CPU ") != std::string::npos && l.rfind("CPU_ALL", 0) != 0)
            headers++;
    EXPECT_EQ(headers, ncpu);

    for (const char *tag : {"T0001", "T0002"}) {
        int per_cpu = 0, all = 0;
        for (auto &l : split_lines(text)) {
            auto f = fields(l);
            // The size test comes first, as it guards the fields read after it.
            if (f.size() < 6 || f[1] != tag || f[0].rfind("CPU", 0) != 0)
                continue;
            double sum = atof(f[2].c_str()) + atof(f[3].c_str()) + atof(f[4].c_str()) +
                         atof(f[5].c_str());
            // Four values rounded to tenths can each be off by 0.05, so the sum may miss 100 by
            // 0.2.
            EXPECT_NEAR(sum, 100.0, 0.2) << l;
            if (f[0] == "CPU_ALL") {
                all++;
                ASSERT_EQ(f.size(), 8u) << l;
                EXPECT_EQ(f[6], "");
                EXPECT_EQ(atoi(f[7].c_str()), ncpu);
            } else if (f[0].size() == 6) {
                // Six characters fit a tag such as CPU001.
                per_cpu++;
                EXPECT_EQ(f.size(), 6u) << l;
            }
        }
        EXPECT_EQ(per_cpu, ncpu) << tag;
        EXPECT_EQ(all, 1) << tag;
    }

    auto proc_lines = lines_starting(text, "PROC,T");
    ASSERT_EQ(proc_lines.size(), 2u);
    for (auto &l : proc_lines) {
        auto f = fields(l);
        ASSERT_EQ(f.size(), 12u) << l;
        EXPECT_EQ(f[5], "-1.0");
        EXPECT_EQ(f[11], "-1.0");
    }
    EXPECT_EQ(fields(proc_lines[0])[4], "0.0");   // no switch rate on the first line
    EXPECT_EQ(lines_starting(text, "PROC,Processes").size(), 1u);
}

TEST(cpu_recording, fixture_tree_without_ticks_is_all_idle)
{
    scratch_dir dir;
    std::string text =
        record(dir, {"KELPDEBUG=1", std::string("KELP_ROOT=") + KELP_FIXTURES + "/basic"});
    // The newline in the searched text pins the end of the line, so "4,4" cannot match a longer
    // number.
    EXPECT_NE(text.find("AAA,cpus,4,4\n"), std::string::npos);
    EXPECT_NE(text.find("AAA,proc_stat_variables,8\n"), std::string::npos);
    for (const char *line :
         {"CPU001,T0001,0.0,0.0,0.0,100.0\n", "CPU004,T0002,0.0,0.0,0.0,100.0\n",
          "CPU_ALL,T0002,0.0,0.0,0.0,100.0,,4\n",
          "PROC,T0001,3,1,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The fixture has four CPUs, so a fifth tag must not appear.
    EXPECT_EQ(lines_starting(text, "CPU005").size(), 0u);
}

} // namespace
