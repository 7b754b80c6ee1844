// A fixture tree with a /proc/stat that the CPU tests rewrite between intervals,
// and the loop's per-interval steps around the CPU sections.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"
#include "stats/cpu/cpu_screen.h"
#include "test_util.h"

// "cpu" label, then the total line and `n` per-CPU lines with the same values.
inline std::string stat_text(int n, const std::string &values, const std::string &tail = "")
{
    std::string s = "cpu  " + values + "\n";
    for (int i = 0; i < n; i++)
        s += "cpu" + std::to_string(i) + " " + values + "\n";
    return s + tail;
}


inline const char *kernel_tail =
    "intr 1000 1 2 3\nctxt 2000\nbtime 3000\nprocesses 4000\nprocs_running 5\n"
    "procs_blocked 6\nsoftirq 10 0 0\n";

struct cpu_fixture : ::testing::Test {
    temp_tree tree;
    memfile out;

    void SetUp() override
    {
        setenv("KELP_ROOT", tree.root.c_str(), 1);
        reread = 0;
        proc_init();
        proc_cpu_reset();
        cpu_ticks_reset();
        snap_clear();
        memset(database, 0, sizeof database);
        cpus = old_cpus = max_cpus = 1;
        cursed = 0;
        show_smp = 1;
        show_rrd = show_raw = show_verbose = show_kernel = 0;
        colour = 0;
        loop = 1;
        bbbr_line = 0;
        proc_first_time = smp_first_time = 1;
        snprintf(run_name, sizeof run_name, "%s", "box1");
        cpu_peak = (double *)calloc(CPU_MAX + 1, sizeof(double));
        fp = out.f;
    }
    void TearDown() override
    {
        free(cpu_peak);
        cpu_peak = nullptr;
        fp = nullptr;
        unsetenv("KELP_ROOT");
        proc_init();
    }

    void stat(const std::string &text) { tree.write("proc/stat", text); }

    // The start-up sample: count, parse, and make it the previous snapshot.
    void first_sample(const std::string &text)
    {
        stat(text);
        get_cpu_cnt();
        max_cpus = old_cpus = cpus;
        proc_read(PROC_STAT);
        proc_cpu();
        q->cpu_total = p->cpu_total;
        switcher();
    }

    // One interval of the loop around the CPU section, ending with the swap.
    template <class F> void interval(const std::string &text, F section)
    {
        stat(text);
        old_cpus = cpus;
        get_cpu_cnt();
        section();
        switcher();
        loop++;
    }
};
