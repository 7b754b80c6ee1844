// Cost of one CPU pass on /proc/stat files of 16, 256 and 2048 CPUs: the read
// through the cache alone, the parse and the formatting of the lines alone,
// and the whole pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "procfs/procfs.h"
#include "stats/cpu/cpu.h"

namespace {

// A file shaped like a current kernel's on a machine up for about 100 days:
// counters of 6 to 9 digits per CPU, the total line their sums, a long intr line.
std::string stat_file(int ncpus)
{
    std::string s;
    char line[256];
    long long n = ncpus;
    snprintf(line, sizeof line, "cpu  %lld %lld %lld %lld %lld 0 %lld 0 0 0\n", 51234567 * n,
             123456 * n, 10234567 * n, 812345678 * n, 1234567 * n, 234567 * n);
    s += line;
    for (int i = 0; i < ncpus; i++) {
        snprintf(line, sizeof line, "cpu%d %d %d %d %d %d 0 %d 0 0 0\n", i, 51234567 + 7919 * i,
                 123456 + i, 10234567 + 31 * i, 812345678 - 7951 * i, 1234567 + 3 * i,
                 234567 + i);
        s += line;
    }
    s += "intr 987654321";
    for (int i = 0; i < 512 + ncpus; i++)
        s += i % 7 ? " 0" : " 123456";
    s += "\nctxt 123456789012\nbtime 1700000000\nprocesses 65432109\nprocs_running 3\n"
         "procs_blocked 0\nsoftirq 12345 0 1 2 3 4 5 6 7 8 9\n";
    return s;
}

struct bench_tree {
    std::string root;
    FILE *sink;
    explicit bench_tree(int ncpus)
    {
        char tmpl[] = "/tmp/kelp-bench-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/proc").c_str(), 0755);
        std::string text = stat_file(ncpus);
        FILE *f = fopen((root + "/proc/stat").c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        setenv("KELP_ROOT", root.c_str(), 1);
        proc_init();
        proc_cpu_reset();
        sink = fopen("/dev/null", "w");
        fp = sink;
        proc_read(PROC_STAT);
        get_cpu_cnt();
        old_cpus = max_cpus = cpus;
        proc_cpu();
        q->cpu_total = p->cpu_total;
    }
    ~bench_tree()
    {
        fclose(sink);
        unsetenv("KELP_ROOT");
        proc_init();
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
};

void BM_read(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state) {
        proc_new_interval();
        proc_read(PROC_STAT);
        benchmark::DoNotOptimize(proc[PROC_STAT].lines);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)proc[PROC_STAT].buf.size());
}

void BM_parse_format(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state) {
        proc_cpu_done = 0;
        get_cpu_cnt();
        proc_cpu();
        cpu_record_pass(tree.sink, *p, *q, cpus, "T0001");
    }
    fflush(tree.sink);
}

void BM_cpu_pass(benchmark::State &state)
{
    bench_tree tree((int)state.range(0));
    for (auto _ : state) {
        proc_new_interval();
        get_cpu_cnt();
        proc_cpu();
        cpu_record_pass(tree.sink, *p, *q, cpus, "T0001");
    }
    fflush(tree.sink);
}

// For comparison: the running kernel's own file.
void BM_read_live_proc_stat(benchmark::State &state)
{
    unsetenv("KELP_ROOT");
    proc_init();
    for (auto _ : state) {
        proc_new_interval();
        proc_read(PROC_STAT);
        benchmark::DoNotOptimize(proc[PROC_STAT].lines);
    }
}

} // namespace

// Medians of several runs: the figures are compared with each other.
BENCHMARK(BM_read)->Arg(16)->Arg(256)->Arg(2048)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_parse_format)->Arg(16)->Arg(256)->Arg(2048)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_cpu_pass)->Arg(16)->Arg(256)->Arg(2048)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_live_proc_stat)->Repetitions(5)->ReportAggregatesOnly(true);
