// Cost of one top-processes interval in data-collect mode (counting pass,
// detailed pass, pairing, sorting and the TOP lines) on generated /proc trees
// of 1,000, 10,000 and 50,000 processes, and of the pairing and the stat
// parser alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/process/process.h"

namespace {

// A stat line of a current kernel for a sleeping process.
std::string stat_text(int pid, unsigned long ticks)
{
    char line[512];
    snprintf(line, sizeof line,
             "%d (worker-%d) S 1 %d %d 0 -1 4194560 %lu 0 12 0 %lu %lu 0 0 20 0 1 0 %d "
             "10485760 %d 18446744073709551615 94000000000000 94000000100000 140720000000000 "
             "0 0 0 0 4096 65536 1 0 0 17 %d 0 0 %lu 0 0 94000000200000 94000000300000 "
             "94000000400000 140720000100000 140720000200000 140720000200000 140720000300000 0\n",
             pid, pid, pid, pid, 1000 + ticks, ticks, ticks / 3, 5000 + pid, 300 + pid % 700,
             pid % 15, ticks / 7);
    return line;
}

void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Two generations of the same processes (every one used CPU in between), with
// root/proc a symlink flipped from one to the other each interval.
struct process_tree {
    std::string root;
    int flip = 0;
    explicit process_tree(int n)
    {
        // In memory where there is a tmpfs: a disk file system's journal and
        // caches would be measured instead of kelp.
        char shm[] = "/dev/shm/kelp-bench-procs-XXXXXX";
        char tmp[] = "/tmp/kelp-bench-procs-XXXXXX";
        const char *made = mkdtemp(shm);
        root = made ? made : mkdtemp(tmp);
        for (int gen = 0; gen < 2; gen++) {
            std::string dir = root + "/proc" + std::to_string(gen);
            mkdir(dir.c_str(), 0755);
            for (int i = 0; i < n; i++) {
                int pid = 100 + i * 3;
                std::string pd = dir + "/" + std::to_string(pid);
                mkdir(pd.c_str(), 0755);
                write_file(pd + "/stat", stat_text(pid, (unsigned long)(gen * 50 + i % 97)));
                write_file(pd + "/statm", "2560 " + std::to_string(300 + pid % 700) +
                                              " 200 30 0 400 0\n");
            }
        }
        next();
    }
    void next()
    {
        std::string link = root + "/proc";
        unlink(link.c_str());
        if (symlink(("proc" + std::to_string(flip)).c_str(), link.c_str()) != 0)
            abort();
        flip ^= 1;
    }
    ~process_tree()
    {
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
};

process_tree &tree_of(int n)
{
    static std::map<int, std::unique_ptr<process_tree>> trees;
    auto &t = trees[n];
    if (!t)
        t = std::make_unique<process_tree>(n);
    return *t;
}

void BM_top_interval(benchmark::State &state)
{
    int n = (int)state.range(0);
    process_tree &tree = tree_of(n);
    setenv("KELP_ROOT", tree.root.c_str(), 1);
    proc_init();
    FILE *sink = fopen("/dev/null", "w");
    fp = sink;
    cursed = 0;
    show_top = 1;
    show_topmode = 3;
    show_args = 0;
    show_all = 1;
    cmdfound = 0;
    elapsed = 1.0;
    process_first_sample();
    section_top();   // the first sample to pair with
    switcher();
    for (auto _ : state) {
        tree.next();
        section_top();
        switcher();
    }
    fflush(sink);
    fp = nullptr;
    fclose(sink);
    state.SetItemsProcessed((int64_t)state.iterations() * n);
    unsetenv("KELP_ROOT");
    proc_init();
}

// Pairing alone: 10,000 processes in two snapshots, listed in other orders.
void BM_top_pair(benchmark::State &state)
{
    int n = (int)state.range(0);
    static data before, now;
    procs_grow(before, n);
    procs_grow(now, n);
    for (int i = 0; i < n; i++) {
        procsinfo &b = before.procs[i];
        procsinfo &c = now.procs[(i * 7919) % n];
        b = procsinfo{};
        b.pi_pid = 100 + i * 3;
        b.pi_start_time = 5000 + (unsigned long)i;
        b.pi_utime = (unsigned long)i;
        c = b;
        c.pi_utime += (unsigned long)(i % 97);
    }
    before.proc_records = now.proc_records = n;
    std::vector<struct topper> out((size_t)n);
    for (auto _ : state)
        benchmark::DoNotOptimize(top_pair(now, before, out.data(), n, 1.0));
    state.SetItemsProcessed((int64_t)state.iterations() * n);
}

void BM_stat_parse(benchmark::State &state)
{
    std::string text = stat_text(12345, 777);
    procsinfo rec{};
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_proc_stat(text.c_str(), &rec, nullptr));
}

void BM_stat_parse_sscanf(benchmark::State &state)
{
    std::string text = stat_text(12345, 777);
    procsinfo rec{};
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_proc_stat_sscanf(text.c_str(), &rec));
}

} // namespace

BENCHMARK(BM_top_interval)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_top_pair)->Arg(10000);
BENCHMARK(BM_stat_parse);
BENCHMARK(BM_stat_parse_sscanf);
