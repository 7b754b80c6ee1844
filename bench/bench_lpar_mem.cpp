// One pass of the partition, memory and virtual memory sources: the kernel's
// cost of producing /proc/meminfo and /proc/vmstat, the parse and format of
// them (one pass over the lines against one scan per key), and the whole
// pass on the shared-partition fixture tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "kelp/data.h"
#include "kelp/kelp.h"
#include "kelp/sections.h"
#include "procfs/procfs.h"
#include "stats/lpar/lpar.h"
#include "stats/memory/memory.h"

namespace {

// One proc_mem_search() call per name in BM_meminfo_per_key, so 23 lookups make one iteration.
// Adding or dropping a name changes that benchmark's time but not the time of mem_parse(), which
// never sees this list.
const char *const mem_keys[] = {
    "MemTotal", "MemFree",   "MemShared", "Buffers",    "Cached",   "SwapCached",
    "Active",   "Inactive",  "HighTotal", "HighFree",   "LowTotal", "LowFree",
    "SwapTotal", "SwapFree", "Dirty",     "Writeback",  "Mapped",   "Slab",
    "Committed_AS", "PageTables", "HugePages_Total", "HugePages_Free", "Hugepagesize"};

// The 37 names BM_vmstat_per_key looks up one by one through get_vm_value(), to be set against a
// single vm_parse() over the same lines.
const char *const vm_keys[] = {
    "nr_dirty", "nr_writeback", "nr_unstable", "nr_page_table_pages", "nr_mapped", "nr_slab",
    "pgpgin", "pgpgout", "pswpin", "pswpout", "pgalloc_high", "pgalloc_normal", "pgalloc_dma",
    "pgfree", "pgactivate", "pgdeactivate", "pgfault", "pgmajfault", "pgrefill_high",
    "pgrefill_normal", "pgrefill_dma", "pgsteal_high", "pgsteal_normal", "pgsteal_dma",
    "pgscan_kswapd_high", "pgscan_kswapd_normal", "pgscan_kswapd_dma", "pgscan_direct_high",
    "pgscan_direct_normal", "pgscan_direct_dma", "pginodesteal", "slabs_scanned", "kswapd_steal",
    "kswapd_inodesteal", "pageoutrun", "allocstall", "pgrotated"};

// The 33 names given to read_longlong() in BM_lparcfg_per_key. As the array's name says, only keys
// whose value is read as a number belong here.
const char *const lpar_numeric_keys[] = {
    "partition_id", "BoundThrds", "CapInc", "DisWheRotPer", "MinEntCap", "MinEntCapPerVP",
    "MinMem", "DesMem", "MinProcs", "partition_max_entitled_capacity",
    "system_potential_processors", "partition_entitled_capacity", "system_active_processors",
    "pool_capacity", "unallocated_capacity_weight", "capacity_weight", "capped",
    "unallocated_capacity", "pool_idle_time", "pool_num_procs", "purr",
    "partition_active_processors", "partition_potential_processors", "shared_processor_mode",
    "cmo_enabled", "entitled_memory_pool_number", "entitled_memory_weight", "cmo_faults",
    "cmo_fault_time_usec", "backing_memory", "cmo_page_size", "entitled_memory_pool_size",
    "entitled_memory_loan_request"};

std::string fixture_root()
{
    // The fixture tree is found relative to this source: bench/bench_lpar_mem.cpp gives
    // bench/../tests/fixtures/lpar_shared. If the compiler was given a relative path, the
    // benchmark has to be started from the directory that path is relative to.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../tests/fixtures/lpar_shared";
}

// Which files: 0 = this machine's, 1 = the shared-partition fixture tree.
void use_root(int fixture)
{
    // All benchmarks share one process, so the variable is cleared explicitly for 0; otherwise the
    // fixture root set by an earlier case would stay in force. Either way it is settled before
    // proc_init() runs.
    if (fixture)
        setenv("KELP_ROOT", fixture_root().c_str(), 1);
    else
        unsetenv("KELP_ROOT");
    proc_init();
    lpar_reset();
    // A fixed count rather than this machine's, so that lpar_parse() and lpar_record_line() get
    // the same argument everywhere.
    cpus = 8;
    show_rrd = 0;
}

// Takes the formatted lines and closes its stream when the benchmark returns. It must not be
// copied, since both copies would close the same FILE.
struct sink {
    FILE *f = fopen("/dev/null", "w");
    ~sink() { fclose(f); }
};

const char *source_name(int fixture)
{
    return fixture ? "fixture" : "this machine";
}

// The kernel producing the file: one read of the whole of it.
void BM_kernel_read(benchmark::State &state, const char *path)
{
    // Opened by its plain path, without KELP_ROOT, so this measures the running kernel whichever
    // root an earlier benchmark selected.
    int fd = open(path, O_RDONLY);
    char buf[65536];
    for (auto _ : state) {
        // Offset 0 on each call rereads the file from its start without an lseek(). One call
        // returns at most the 65536 bytes of buf.
        ssize_t n = pread(fd, buf, sizeof buf, 0);
        benchmark::DoNotOptimize(n);
    }
    close(fd);
}

void BM_meminfo_parse_format(benchmark::State &state)
{
    use_root((int)state.range(0));
    state.SetLabel(source_name((int)state.range(0)));
    // Read once, outside the loop: the iterations work on the lines already held in
    // proc[PROC_MEMINFO], and the cost of the read stays out of the figure.
    proc_read(PROC_MEMINFO);
    sink out;
    for (auto _ : state) {
        mem_parse(proc[PROC_MEMINFO].line.data(), proc_line_count(PROC_MEMINFO), &p->mem);
        mem_record_line(out.f, "T0001", p->mem);
    }
}

// The same set-up and parse as BM_meminfo_parse_format without the output line, so the difference
// between the two is the cost of formatting.
void BM_meminfo_parse(benchmark::State &state)
{
    use_root((int)state.range(0));
    state.SetLabel(source_name((int)state.range(0)));
    proc_read(PROC_MEMINFO);
    for (auto _ : state) {
        mem_parse(proc[PROC_MEMINFO].line.data(), proc_line_count(PROC_MEMINFO), &p->mem);
        benchmark::DoNotOptimize(p->mem);
    }
}

void BM_meminfo_per_key(benchmark::State &state)
{
    use_root((int)state.range(0));
    state.SetLabel(source_name((int)state.range(0)));
    proc_read(PROC_MEMINFO);
    // One iteration looks up the whole list, which makes its time comparable with one mem_parse()
    // in BM_meminfo_parse.
    for (auto _ : state)
        for (const char *k : mem_keys)
            benchmark::DoNotOptimize(proc_mem_search(k));
}

void BM_vmstat_parse_format(benchmark::State &state)
{
    use_root((int)state.range(0));
    state.SetLabel(source_name((int)state.range(0)));
    read_vmstat();
    sink out;
    for (auto _ : state) {
        vm_parse(proc[PROC_VMSTAT].line.data(), proc_line_count(PROC_VMSTAT), &p->vm);
        // The snapshots are not switched between iterations: p->vm is refilled from the same lines
        // and q->vm is left as it was, so each iteration formats the same data.
        vm_record_line(out.f, "T0001", p->vm, q->vm);
    }
}

void BM_vmstat_parse(benchmark::State &state)
{
    use_root((int)state.range(0));
    state.SetLabel(source_name((int)state.range(0)));
    read_vmstat();
    for (auto _ : state) {
        vm_parse(proc[PROC_VMSTAT].line.data(), proc_line_count(PROC_VMSTAT), &p->vm);
        benchmark::DoNotOptimize(p->vm);
    }
}

void BM_vmstat_per_key(benchmark::State &state)
{
    use_root((int)state.range(0));
    state.SetLabel(source_name((int)state.range(0)));
    read_vmstat();
    for (auto _ : state)
        for (const char *k : vm_keys)
            benchmark::DoNotOptimize(get_vm_value(k));
}

void BM_lparcfg_parse_format(benchmark::State &state)
{
    // Always the fixture tree. These lparcfg cases are registered without Arg(), so there is no
    // state.range(0) to choose a root with.
    use_root(1);
    proc_lparcfg();
    // lpar_timebase() is not called here, so the line is formatted with this set value.
    lparcfg.timebase = 512000000;
    sink out;
    for (auto _ : state) {
        lpar_parse(&lparcfg, cpus);
        lpar_record_line(out.f, "T0001", lparcfg, cpus, 2.0);
    }
}

void BM_lparcfg_parse(benchmark::State &state)
{
    use_root(1);
    proc_lparcfg();
    for (auto _ : state) {
        lpar_parse(&lparcfg, cpus);
        benchmark::DoNotOptimize(lparcfg);
    }
}

void BM_lparcfg_per_key(benchmark::State &state)
{
    use_root(1);
    proc_lparcfg();
    for (auto _ : state)
        for (const char *k : lpar_numeric_keys)
            benchmark::DoNotOptimize(read_longlong(k));
}

// Everything one interval does for these sections in data-collect mode.
void BM_whole_pass(benchmark::State &state)
{
    use_root(1);
    sink out;
    // lparcfg is shared with the benchmarks above, one of which stores its own timebase in it; -1
    // replaces that before the loop calls lpar_timebase().
    lparcfg.timebase = -1;
    elapsed = 2.0;
    for (auto _ : state) {
        // The two interval calls come first so that the sources are read afresh in each iteration,
        // which puts the file reads into this figure, unlike the parse cases above.
        proc_new_interval();
        lpar_new_interval();
        lpar_timebase();
        proc_lparcfg();
        proc_mem();
        read_vmstat();
        // The lines come after all the sources because they share them: lparcfg feeds both this
        // line and the memzms one, p->mem both the memory and the huge page lines.
        lpar_record_line(out.f, "T0001", lparcfg, cpus, elapsed);
        mem_record_line(out.f, "T0001", p->mem);
        memzms_record_line(out.f, "T0001", lparcfg, elapsed);
        huge_record_line(out.f, "T0001", p->mem);
        vm_record_line(out.f, "T0001", p->vm, q->vm);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_kernel_read, meminfo, "/proc/meminfo")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_kernel_read, vmstat, "/proc/vmstat")->Repetitions(5)->ReportAggregatesOnly(true);
// Arg(0) runs on this machine's files and Arg(1) on the fixture tree, as use_root() takes them.
// Each is run five times and only the aggregates, such as mean and median, are reported.
BENCHMARK(BM_meminfo_parse_format)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_meminfo_parse)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_meminfo_per_key)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_vmstat_parse_format)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_vmstat_parse)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_vmstat_per_key)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_lparcfg_parse_format)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_lparcfg_parse)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_lparcfg_per_key)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_whole_pass)->Repetitions(5)->ReportAggregatesOnly(true);
